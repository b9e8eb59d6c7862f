# Build settings shared by the native side and the interface build.
set(KOVRA_BACKEND_URL "http://localhost:8080" CACHE STRING
    "Base URL of the remote service; the interface calls it and connect-src allows its origin")
string(REGEX MATCH "^(https?)://([^/?#@]+)" _kovra_backend_origin "${KOVRA_BACKEND_URL}")
if(NOT _kovra_backend_origin)
  message(FATAL_ERROR "KOVRA_BACKEND_URL must be an http or https URL, got '${KOVRA_BACKEND_URL}'")
endif()
string(TOLOWER "${_kovra_backend_origin}" KOVRA_BACKEND_ORIGIN)

# The Secret Manager v1 API base. Empty derives it: the service's Google stand-in (<backend>/google)
# when the service runs on the loopback host, Google's published endpoint otherwise.
set(KOVRA_SECRET_MANAGER_API_BASE "" CACHE STRING
    "Base URL of the Secret Manager v1 REST API; empty: the stand-in's for a loopback KOVRA_BACKEND_URL, else Google's")
if(KOVRA_SECRET_MANAGER_API_BASE)
  set(KOVRA_SECRET_MANAGER_API "${KOVRA_SECRET_MANAGER_API_BASE}")
elseif(KOVRA_BACKEND_ORIGIN MATCHES "^http://(localhost|127\\.0\\.0\\.1)(:[0-9]+)?$")
  set(KOVRA_SECRET_MANAGER_API "${KOVRA_BACKEND_URL}/google")
else()
  set(KOVRA_SECRET_MANAGER_API "https://secretmanager.googleapis.com")
endif()
string(REGEX REPLACE "/+$" "" KOVRA_SECRET_MANAGER_API "${KOVRA_SECRET_MANAGER_API}")
# connect-src names no other remote origins, so any other base would be blocked by the web view.
string(REGEX MATCH "^(https?)://([^/?#@]+)" _kovra_google_origin "${KOVRA_SECRET_MANAGER_API}")
string(TOLOWER "${_kovra_google_origin}" _kovra_google_origin)
if(NOT (_kovra_google_origin STREQUAL KOVRA_BACKEND_ORIGIN OR _kovra_google_origin STREQUAL "http://localhost:8080"
        OR _kovra_google_origin MATCHES "^https://([a-z0-9-]+\\.)+googleapis\\.com$"))
  message(FATAL_ERROR "KOVRA_SECRET_MANAGER_API_BASE '${KOVRA_SECRET_MANAGER_API}' is outside connect-src: use the "
                      "service's origin, http://localhost:8080 or an https subdomain of googleapis.com")
endif()

# Each build folder builds its own interface, so folders configured apart never serve each other's.
set(KOVRA_INTERFACE_DIR ${CMAKE_BINARY_DIR}/interface)

# The interface is rebuilt when a setting it is built with changes (the file is rewritten only then).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/frontend-settings.env
     CONTENT "VITE_BACKEND_URL=${KOVRA_BACKEND_URL}\nVITE_SECRET_MANAGER_API_BASE=${KOVRA_SECRET_MANAGER_API}\n")
