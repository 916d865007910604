# Finds kiv's dependencies. Natively every one comes from Debian's packages through find_package.
# The Windows cross build gets them from cmake/windows_dependencies.cmake instead: header-only
# libraries from an include directory of their own, SQLite from the checked amalgamation and
# GoogleTest compiled from Debian's sources.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_dependencies.cmake)
  return()
endif()

find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Threads REQUIRED)
if(KIV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KIV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
