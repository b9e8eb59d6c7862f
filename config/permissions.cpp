// The permission catalogue (what each named permission grants) and the one capability of
// window "main". Operation names are the facilities' command names.
#include "config/app_config.hpp"

namespace kovra::config {

namespace {
using Names = std::string_view[];

constexpr Names kAppDefault = {"version",           "name",           "shell_version", "identifier", "bundle_type",
                               "register_listener", "remove_listener"};
constexpr Names kEventDefault = {"listen", "unlisten", "emit", "emit_to"};
constexpr Names kWindowDefault = {"get_all_windows",
                                  "scale_factor",
                                  "inner_position",
                                  "outer_position",
                                  "inner_size",
                                  "outer_size",
                                  "is_fullscreen",
                                  "is_minimized",
                                  "is_maximized",
                                  "is_focused",
                                  "is_decorated",
                                  "is_resizable",
                                  "is_maximizable",
                                  "is_minimizable",
                                  "is_closable",
                                  "is_visible",
                                  "is_enabled",
                                  "is_always_on_top",
                                  "title",
                                  "current_monitor",
                                  "primary_monitor",
                                  "available_monitors",
                                  "monitor_from_point",
                                  "cursor_position",
                                  "theme",
                                  "internal_toggle_maximize"};
constexpr Names kWebviewDefault = {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
constexpr Names kPathDefault = {"resolve_directory", "resolve", "normalize", "join",
                                "dirname",           "extname", "basename",  "is_absolute"};
constexpr Names kImageDefault = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr Names kResourcesDefault = {"close"};
constexpr Names kMenuDefault = {"new",
                                "append",
                                "prepend",
                                "insert",
                                "remove",
                                "remove_at",
                                "items",
                                "get",
                                "popup",
                                "create_default",
                                "set_as_app_menu",
                                "set_as_window_menu",
                                "set_as_windows_menu",
                                "set_as_help_menu",
                                "text",
                                "set_text",
                                "is_enabled",
                                "set_enabled",
                                "set_accelerator",
                                "is_checked",
                                "set_checked",
                                "set_icon"};
constexpr Names kTrayDefault = {"new",
                                "get_by_id",
                                "remove_by_id",
                                "set_icon",
                                "set_menu",
                                "set_tooltip",
                                "set_title",
                                "set_visible",
                                "set_temp_dir_path",
                                "set_icon_as_template",
                                "set_show_menu_on_left_click"};
constexpr Names kCoreDefault = {"core:app:default",       "core:event:default", "core:window:default",
                                "core:webview:default",   "core:path:default",  "core:image:default",
                                "core:resources:default", "core:menu:default",  "core:tray:default"};

constexpr Names kDialogDefault = {"ask", "confirm", "message", "open", "save"};
constexpr Names kFsDefault = {"exists",
                              "mkdir",
                              "read_dir",
                              "read_file",
                              "read_text_file",
                              "read_text_file_lines",
                              "read_text_file_lines_next",
                              "write_file"};
constexpr Names kOpenerDefault = {"open_url", "reveal_item_in_dir"};
constexpr Names kStoreDefault = {"load",  "get_store", "set",    "get",     "has",    "delete", "clear",
                                 "reset", "keys",      "values", "entries", "length", "reload", "save"};
constexpr Names kVaultDefault = {"initialize",        "create_client", "load_client",       "get_store_record",
                                 "save_store_record", "save_secret",   "execute_procedure", "save"};

constexpr Names kOpen = {"open"};
constexpr Names kSave = {"save"};
constexpr Names kCreateClient = {"create_client"};
constexpr Names kLoadClient = {"load_client"};
constexpr Names kWriteFile = {"write_file"};
constexpr Names kStartDragging = {"start_dragging"};

constexpr PermissionDefinition kCatalogue[] = {
    {"core:app:default", "app", kAppDefault, {}},
    {"core:event:default", "event", kEventDefault, {}},
    {"core:window:default", "window", kWindowDefault, {}},
    {"core:webview:default", "webview", kWebviewDefault, {}},
    {"core:path:default", "path", kPathDefault, {}},
    {"core:image:default", "image", kImageDefault, {}},
    {"core:resources:default", "resources", kResourcesDefault, {}},
    {"core:menu:default", "menu", kMenuDefault, {}},
    {"core:tray:default", "tray", kTrayDefault, {}},
    {"core:default", "", {}, kCoreDefault},
    {"core:window:allow-start-dragging", "window", kStartDragging, {}},
    {"dialog:default", "dialog", kDialogDefault, {}},
    {"dialog:allow-open", "dialog", kOpen, {}},
    {"dialog:allow-save", "dialog", kSave, {}},
    {"fs:default", "fs", kFsDefault, {}},
    {"fs:allow-write-file", "fs", kWriteFile, {}},
    {"opener:default", "opener", kOpenerDefault, {}},
    {"store:default", "store", kStoreDefault, {}},
    {"vault:default", "vault", kVaultDefault, {}},
    {"vault:allow-create-client", "vault", kCreateClient, {}},
    {"vault:allow-load-client", "vault", kLoadClient, {}},
    {"vault:allow-save", "vault", kSave, {}},
};

constexpr Names kMainWindows = {"main"};
constexpr Names kMainPermissions = {"core:default",
                                    "dialog:default",
                                    "fs:default",
                                    "opener:default",
                                    "store:default",
                                    "vault:default",
                                    "dialog:allow-open",
                                    "dialog:allow-save",
                                    "vault:allow-create-client",
                                    "vault:allow-load-client",
                                    "vault:allow-save",
                                    "fs:allow-write-file",
                                    "core:window:allow-start-dragging"};
constexpr Names kOpenerUrls = {"mailto:*", "tel:*", "http://*", "https://*"};
constexpr GlobalScope kMainScopes[] = {
    {"fs", {}, {}},
    {"opener", kOpenerUrls, {}},
};

constexpr Capability kMain{"main-capability", kMainWindows, true, kMainPermissions, kMainScopes};
}  // namespace

std::span<const PermissionDefinition> permission_catalogue() { return kCatalogue; }
const Capability& main_capability() { return kMain; }

}  // namespace kovra::config
