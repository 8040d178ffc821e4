# Platform facts used by the build files. The module sources have no platform code;
# only the stand-ins and these build files tell Linux and Windows apart.
if(WIN32)
  set(TSDLX_WINDOWS ON)
else()
  set(TSDLX_WINDOWS OFF)
endif()
