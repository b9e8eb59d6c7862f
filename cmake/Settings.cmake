# Build settings shared by the native side and the interface build.
set(KOVRA_BACKEND_URL "http://localhost:8080" CACHE STRING
    "Base URL of the remote service; the interface calls it and connect-src allows its origin")
string(REGEX MATCH "^(https?)://([^/?#@]+)" _kovra_backend_origin "${KOVRA_BACKEND_URL}")
if(NOT _kovra_backend_origin)
  message(FATAL_ERROR "KOVRA_BACKEND_URL must be an http or https URL, got '${KOVRA_BACKEND_URL}'")
endif()
string(TOLOWER "${_kovra_backend_origin}" KOVRA_BACKEND_ORIGIN)
