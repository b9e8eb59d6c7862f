// The Content-Security-Policy every page is served under. Sources keep this order; the
// directives themselves are unordered once loaded.
#include "config/app_config.hpp"

namespace kovra::config {

namespace {
// The local stand-in service and the build's service origin stay two entries even when equal,
// so each source keeps its place whatever the build sets.
constexpr std::string_view kConnect[] = {
    "'self'", "ipc:", "http://ipc.localhost", "http://localhost:8080", kBackendOrigin, "https://*.googleapis.com"};
constexpr std::string_view kDefault[] = {"'self'", "customprotocol:", "asset:"};
constexpr std::string_view kScript[] = {"'self'", "'unsafe-inline'"};
constexpr std::string_view kStyle[] = {"'self'", "'unsafe-inline'"};
constexpr std::string_view kImg[] = {"'self'", "asset:", "http://asset.localhost", "blob:", "data:", "https:"};

constexpr Directive kPolicy[] = {
    {"connect-src", kConnect}, {"default-src", kDefault}, {"script-src", kScript},
    {"style-src", kStyle},     {"img-src", kImg},
};
}  // namespace

std::span<const Directive> security_policy() { return kPolicy; }

}  // namespace kovra::config
