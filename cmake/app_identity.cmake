# The program's identity, stated once in app/identity.json, for the program (through the
# generated app_identity.hpp) and for everything the build makes besides it (Windows
# resources, the Debian package, the Windows installer), so that none of them can say
# something else. Sets QM_PRODUCT_NAME, QM_APP_VERSION (and its parts QM_VERSION_MAJOR,
# _MINOR, _PATCH), QM_APP_IDENTIFIER, QM_PRODUCT_SCHEME, QM_COMPANY_NAME (the publisher)
# and QM_IDENTITY_PRODUCT_HOST, the default of the QM_PRODUCT_HOST cache variable.

set(QM_IDENTITY_FILE ${PROJECT_SOURCE_DIR}/app/identity.json)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QM_IDENTITY_FILE})
file(READ ${QM_IDENTITY_FILE} qm_identity)

function(qm_identity_field variable field)
  string(JSON value ERROR_VARIABLE missing GET "${qm_identity}" ${field})
  if(missing OR value STREQUAL "")
    message(FATAL_ERROR "app/identity.json: no text for \"${field}\"")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

qm_identity_field(QM_PRODUCT_NAME name)
qm_identity_field(QM_APP_IDENTIFIER identifier)
qm_identity_field(QM_APP_VERSION version)
qm_identity_field(QM_COMPANY_NAME publisher)
qm_identity_field(QM_IDENTITY_PRODUCT_HOST product_host)
qm_identity_field(QM_PRODUCT_SCHEME scheme)

# The values go into C++ string literals, resource scripts and control files unescaped.
foreach(value IN ITEMS "${QM_PRODUCT_NAME}" "${QM_COMPANY_NAME}")
  if(NOT value MATCHES "^[A-Za-z0-9][A-Za-z0-9 ._-]*$")
    message(FATAL_ERROR "app/identity.json: `${value}` is not plain ASCII letters, digits, spaces and ._-")
  endif()
endforeach()
if(NOT QM_APP_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "app/identity.json: the version `${QM_APP_VERSION}` is not major.minor.patch")
endif()
set(QM_VERSION_MAJOR ${CMAKE_MATCH_1})
set(QM_VERSION_MINOR ${CMAKE_MATCH_2})
set(QM_VERSION_PATCH ${CMAKE_MATCH_3})
if(NOT QM_APP_IDENTIFIER MATCHES "^[a-z][a-z0-9-]*(\\.[a-z][a-z0-9-]*)+$")
  message(FATAL_ERROR "app/identity.json: the identifier `${QM_APP_IDENTIFIER}` is not a reverse-DNS name")
endif()
if(NOT QM_PRODUCT_SCHEME MATCHES "^[a-z][a-z0-9+.-]*$")
  message(FATAL_ERROR "app/identity.json: the scheme `${QM_PRODUCT_SCHEME}` is not a lower-case URL scheme")
endif()
