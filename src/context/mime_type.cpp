#include "context/mime_type.hpp"

#include <gio/gio.h>

#include <memory>

namespace kovra::context {

namespace {

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

constexpr std::string_view kOctetStream = "application/octet-stream";

struct KnownType {
  std::string_view extension;
  std::string_view mime;
};
constexpr KnownType kKnown[] = {
    {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".svg", "image/svg+xml"}};

// GIO's guess from a name or from content; empty when it has none.
std::string guessed_mime(const char* file_name, std::span<const std::uint8_t> data) {
  GText type(g_content_type_guess(file_name, data.empty() ? nullptr : data.data(), data.size(), nullptr), &g_free);
  if (!type) return {};
  GText mime(g_content_type_get_mime_type(type.get()), &g_free);
  if (!mime || mime.get() == kOctetStream) return {};
  return mime.get();
}

}  // namespace

std::string mime_type_for(std::string_view key, std::span<const std::uint8_t> body) {
  for (const auto& known : kKnown)
    if (key.ends_with(known.extension)) return std::string(known.mime);
  // Content sniffing calls any readable bytes text/plain; that says less than a name like .json.
  std::string sniffed = guessed_mime(nullptr, body);
  if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  if (std::string named = guessed_mime(std::string(key).c_str(), {}); !named.empty()) return named;
  return sniffed.empty() ? std::string(kOctetStream) : sniffed;
}

}  // namespace kovra::context
