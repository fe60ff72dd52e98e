#include "core/user_names.h"

#include "core/area_record.h"

namespace ruxo {

bool AddUserName(Settings& s, const std::string& name) {
    if (name.empty() || s.userNameCount < 0 || s.userNameCount >= kMaxUserNames) return false;
    CopyField(s.userNames[static_cast<size_t>(s.userNameCount)].name, sizeof(UserName::name),
              name.substr(0, 35));
    ++s.userNameCount;
    s.userNamesChanged = true;
    return true;
}

bool RenameUserName(Settings& s, int index, const std::string& name) {
    if (name.empty() || index < 0 || index >= s.userNameCount) return false;
    CopyField(s.userNames[static_cast<size_t>(index)].name, sizeof(UserName::name),
              name.substr(0, 35));
    s.userNamesChanged = true;
    return true;
}

bool DeleteUserName(Settings& s, int index) {
    if (index < 0 || index >= s.userNameCount || s.userNameCount > kMaxUserNames) return false;
    for (int i = index; i + 1 < s.userNameCount; ++i)
        s.userNames[static_cast<size_t>(i)] = s.userNames[static_cast<size_t>(i) + 1];
    --s.userNameCount;
    s.userNames[static_cast<size_t>(s.userNameCount)] = UserName{};
    s.userNamesChanged = true;
    for (std::size_t a = 0; a < AreaCount(); ++a) {
        AreaRecord* r = AreaAt(a);
        if (r->name_index == index)
            r->name_index = 0;
        else if (r->name_index > index)
            --r->name_index;
    }
    SetAreaCacheDirty(true);
    return true;
}

}  // namespace ruxo
