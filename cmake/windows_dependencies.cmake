# Dependencies of the Windows cross build, made at configure time and kept in the build tree:
#  - nlohmann/json is a header-only Debian package; it is reached through a directory of its
#    own holding only it, never through /usr/include, whose glibc headers must not mix into a
#    Windows build;
#  - SQLite is compiled from the amalgamation that scripts/fetch_sqlite_amalgamation.sh fetches
#    and checks;
#  - GoogleTest is compiled from the sources Debian ships in /usr/src/googletest.
set(KIV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
if(NOT EXISTS /usr/include/nlohmann)
  message(FATAL_ERROR "/usr/include/nlohmann is missing: install nlohmann-json3-dev")
endif()
file(MAKE_DIRECTORY ${KIV_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${KIV_HOST_HEADERS}/nlohmann SYMBOLIC)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${KIV_HOST_HEADERS})

set(KIV_SQLITE_DIR ${CMAKE_BINARY_DIR}/sqlite-amalgamation)
execute_process(
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch_sqlite_amalgamation.sh ${KIV_SQLITE_DIR}
  RESULT_VARIABLE fetch_result)
if(NOT fetch_result EQUAL 0)
  message(FATAL_ERROR "could not fetch the SQLite amalgamation (see the message above)")
endif()
add_library(kiv_sqlite3 STATIC ${KIV_SQLITE_DIR}/sqlite3.c)
target_include_directories(kiv_sqlite3 SYSTEM PUBLIC ${KIV_SQLITE_DIR})
target_compile_definitions(kiv_sqlite3 PRIVATE SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION)
add_library(SQLite::SQLite3 ALIAS kiv_sqlite3)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

if(KIV_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "/usr/src/googletest is missing: install googletest")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # googletest defines GTest::gtest itself.
endif()
