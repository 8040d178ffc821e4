# Build configuration values of the module image and version table, fixed at configure time.
# SOURCE_DATE_EPOCH, when set, makes the dates reproducible.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TSDLX_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP TSDLX_EPOCH "%s" UTC)
endif()
set(ENV{SOURCE_DATE_EPOCH} ${TSDLX_EPOCH})
string(TIMESTAMP TSDLX_MDY6 "%m%d%y" UTC)
string(TIMESTAMP TSDLX_MDY8 "%m%d%Y" UTC)
string(TIMESTAMP TSDLX_MONTH "%b" UTC)
string(TIMESTAMP TSDLX_DAY "%d" UTC)
string(TIMESTAMP TSDLX_YEAR "%Y" UTC)
string(TIMESTAMP TSDLX_WEEKDAY "%a" UTC)
string(TIMESTAMP TSDLX_TIME "%H:%M:%S" UTC)
string(REGEX REPLACE "^0" " " TSDLX_DAY_PADDED "${TSDLX_DAY}")

set(TSDLX_VERSION_TEXT "1.00")                                   # digit, point, two digits
set(TSDLX_RELEASE_ID "TSDLXENG_R${TSDLX_MDY6}")                  # 16 characters
set(TSDLX_RELEASE_ID_LONG "TSDLXENG_R${TSDLX_MDY8}")             # 18 characters
set(TSDLX_BUILD_DATE "${TSDLX_MONTH} ${TSDLX_DAY_PADDED} ${TSDLX_YEAR}")  # 11 characters
set(TSDLX_BUILD_DATETIME "${TSDLX_WEEKDAY} ${TSDLX_MONTH} ${TSDLX_DAY} ${TSDLX_TIME} UTC ${TSDLX_YEAR}")  # 28
set(TSDLX_BUILD_LOCATION "tsdlxeng/main build workspace ")       # 30 characters
set(TSDLX_PRODUCT_CODE "TSD")
if(WIN32)
  set(TSDLX_PLATFORM_CODE "WX64 ")
else()
  set(TSDLX_PLATFORM_CODE "LX64 ")
endif()
set(TSDLX_NOTICE "TSDLXENG time-series library engine; read-only access to DLX databases. Rights reserved.")  # 88

foreach(pair "TSDLX_VERSION_TEXT;4" "TSDLX_RELEASE_ID;16" "TSDLX_RELEASE_ID_LONG;18" "TSDLX_BUILD_DATE;11"
             "TSDLX_BUILD_DATETIME;28" "TSDLX_BUILD_LOCATION;30" "TSDLX_PRODUCT_CODE;3" "TSDLX_PLATFORM_CODE;5" "TSDLX_NOTICE;88")
  list(GET pair 0 name)
  list(GET pair 1 want)
  string(LENGTH "${${name}}" have)
  if(NOT have EQUAL want)
    message(FATAL_ERROR "${name} must be ${want} characters, is ${have}: '${${name}}'")
  endif()
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${CMAKE_BINARY_DIR}/generated/module/build_config.h @ONLY)
