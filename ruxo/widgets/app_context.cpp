#include "widgets/app_context.h"

namespace ruxo {

AppContext& ProcessContext() {
    static AppContext context{&g_settings, nullptr};
    return context;
}

}  // namespace ruxo
