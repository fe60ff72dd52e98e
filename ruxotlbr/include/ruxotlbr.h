#pragma once
// libruxotlbr.so: a configurable button bar added to a frame window. The
// owner calls fRegisterToolbar once with the record below; from then on the
// library lays the buttons out, scrolls them, shows their help, lets the user
// add, edit, remove and reorder them, keeps them in its profile and tells the
// owner which command a pressed button stands for.
//
// The action and button records are fixed layouts: the button record is
// also the value stored per button in the profile.
#include <cstddef>
#include <cstdint>

class QAction;
class QIcon;
class QWidget;

inline constexpr std::uint32_t kTbrVersion = 0x20000;
// Placement: the top of the client area; any other value puts the bar below it.
inline constexpr std::uint32_t kTbrPlaceTop = 0x8008;
// The bar's own images: the scroll buttons and the image of a button whose
// own image cannot be loaded.
inline constexpr std::uint16_t kTbrBitmapScrollLeft = 12;
inline constexpr std::uint16_t kTbrBitmapScrollRight = 13;
inline constexpr std::uint16_t kTbrBitmapMissing = 14;
inline constexpr char kTbrLibraryName[] = "libruxotlbr.so";
inline constexpr char kTbrEntryName[] = "fRegisterToolbar";

#pragma pack(push, 1)
// One entry of the action list; a command of -1 is a group heading, a
// command of 0 ends the list.
struct TbrAction {
    std::int16_t command;
    std::uint16_t bitmap;  // 0: no image
    char name[260];
};
static_assert(sizeof(TbrAction) == 264);
static_assert(offsetof(TbrAction, name) == 4);

// One button. The fields marked run-time are 0 in the profile.
struct TbrButton {
    std::uint32_t window;  // run-time
    std::uint16_t bitmap;
    std::uint16_t command;  // 0 ends a list of default buttons
    char help[260];
    char iconFile[260];          // when set, the image comes from this file
    std::uint32_t previousProc;  // run-time
    std::uint32_t isBitmap;      // run-time
    std::uint32_t image;         // run-time
    std::uint32_t state;         // run-time
};
static_assert(sizeof(TbrButton) == 544);
static_assert(offsetof(TbrButton, bitmap) == 4);
static_assert(offsetof(TbrButton, command) == 6);
static_assert(offsetof(TbrButton, help) == 8);
static_assert(offsetof(TbrButton, iconFile) == 268);
static_assert(offsetof(TbrButton, previousProc) == 528);
static_assert(offsetof(TbrButton, state) == 540);
#pragma pack(pop)

// What the owner hears before the command of a pressed button.
struct TbrNotify {
    std::uint32_t size;  // sizeof(TbrNotify)
    QWidget* bar;
    QWidget* button;
    std::uint16_t bitmap;
    std::uint16_t command;
};

struct TbrRegistration {
    void* anchor;           // the caller's application; not used
    std::uint32_t version;  // kTbrVersion, else registration is refused
    QWidget* frame;         // a QMainWindow, or a widget with a vertical box layout
    std::uint32_t placement;
    std::uint32_t reserved;
    const char* profile;  // the bar's profile file
    char className[100];  // object name of the bar
    void* bitmapModule;   // not used: images come from `image`
    const TbrAction* actions;
    const TbrButton* defaults;  // used while the profile holds no "Count"

    // How the bar reaches its owner. `command` is required; the others may
    // be null.
    void* owner;
    void (*control)(void* owner, const TbrNotify* notify);
    void (*command)(void* owner, std::uint16_t command);
    // The image of a bitmap id (and the command it stands for); false when
    // there is none.
    bool (*image)(void* owner, std::uint16_t bitmap, std::uint16_t command, QIcon* out);
    // The owner's action of a command: a button is enabled and checked as
    // its action is. Null when the owner has none.
    QAction* (*action)(void* owner, std::uint16_t command);
};

// 1 when the bar was created, 0 when the registration was refused (version,
// missing frame or command callback) and nothing was created.
extern "C" int fRegisterToolbar(const TbrRegistration* registration);
using TbrRegisterFn = int (*)(const TbrRegistration*);
