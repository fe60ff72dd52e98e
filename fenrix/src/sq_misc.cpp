// The operation table of Squish areas.
#include "sq_int.h"

namespace fenrix::sq {

const AreaOps kSquishOps = {
    SqAreaClose, SqMsgOpen,    SqMsgClose,   SqMsgRead,    SqMsgWrite, SqMsgKill,
    SqAreaLock,  SqAreaUnlock, SqMsgSetPos,  SqMsgGetPos,  SqNumToUid, SqUidToNum,
    SqGetHwm,    SqSetHwm,     SqMsgTextLen, SqMsgCtrlLen, SqNextUid,
};

}  // namespace fenrix::sq
