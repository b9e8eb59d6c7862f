#pragma once
// The local account form and the page with its linking code.
#include <string>

namespace kovra::service {

// The local account form (fields "name" and "email", posted to /auth/login).
std::string sign_in_form_html(const std::string& error = "");
// Shows the one-time code in the element with id "linking-code".
std::string linking_code_html(const std::string& name, const std::string& code, long valid_minutes);

// Headers for the sign-in pages: no scripts, no framing.
inline constexpr const char* kSignInPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'";

}  // namespace kovra::service
