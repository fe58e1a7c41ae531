# Provides GTest::gtest_main: the system's library, else built from the system's sources, else from fetched ones.

find_package(GTest CONFIG QUIET)
if(GTest_FOUND)
  return()
endif()

if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(FETCHCONTENT_SOURCE_DIR_GOOGLETEST /usr/src/googletest)
endif()
set(BUILD_GMOCK OFF CACHE BOOL "")
set(INSTALL_GTEST OFF CACHE BOOL "")

include(FetchContent)
FetchContent_Declare(googletest GIT_REPOSITORY https://github.com/google/googletest.git GIT_TAG release-1.12.1
                                GIT_SHALLOW ON)
FetchContent_MakeAvailable(googletest)
