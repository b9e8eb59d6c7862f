#include "auth/sign_in_page.hpp"

namespace kovra::service {
namespace {

std::string escape_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string page(const std::string& content) {
  return R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kovra - Sign in</title>
<style>
body{font-family:system-ui,sans-serif;background:#0a0a0a;color:#fafafa;display:flex;min-height:100vh;align-items:center;justify-content:center;margin:0}
main{background:#171717;border:1px solid #262626;border-radius:10px;padding:2rem;width:22rem}
h1{margin:0 0 .5rem}label{display:block;margin-top:1rem;font-size:.875rem}
input{width:100%;box-sizing:border-box;padding:.5rem;margin-top:.25rem;border-radius:6px;border:1px solid #404040;background:#0a0a0a;color:inherit}
button{margin-top:1.5rem;width:100%;padding:.6rem;border:0;border-radius:6px;background:#fafafa;color:#0a0a0a;font-weight:600}
.error{color:#f87171}#linking-code{display:block;font-size:2rem;letter-spacing:.15em;text-align:center;margin:1.5rem 0;user-select:all}
</style></head><body><main>)" +
         content + "</main></body></html>\n";
}

}  // namespace

std::string sign_in_form_html(const std::string& error) {
  std::string message = error.empty() ? "" : "<p class=\"error\" id=\"sign-in-error\">" + escape_html(error) + "</p>";
  return page(R"(<h1>Kovra</h1><p>Sign in with your local account.</p>)" + message +
              R"(<form method="post" action="/auth/login">
<input type="hidden" name="app" value="kovra">
<label for="name">Name</label><input id="name" name="name" required autocomplete="name">
<label for="email">E-mail</label><input id="email" name="email" type="email" required autocomplete="email">
<button type="submit" id="sign-in">Sign in</button>
</form>)");
}

std::string linking_code_html(const std::string& name, const std::string& code, long valid_minutes) {
  return page("<h1>Kovra</h1><p>Signed in as " + escape_html(name) + ". Enter this code in the app; it is valid for " +
              std::to_string(valid_minutes) +
              " minutes and works once.</p>"
              "<code id=\"linking-code\">" +
              escape_html(code) + "</code>");
}

}  // namespace kovra::service
