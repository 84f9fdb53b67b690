# SQLite3 Multiple Ciphers, compiled from the amalgamation that scripts/bootstrap fetched.
# It is optimised in every build type: it is one 13 MB translation unit that ccache keeps,
# and an unoptimised engine would make the storage tests and benchmarks meaningless.
if(NOT EXISTS "${SQLITE3MC_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLite3 Multiple Ciphers source not found in ${SQLITE3MC_DIR}; run scripts/bootstrap")
endif()

add_library(sqlite3mc STATIC "${SQLITE3MC_DIR}/sqlite3.c")
set_target_properties(sqlite3mc PROPERTIES AUTOMOC OFF)
target_include_directories(sqlite3mc SYSTEM PUBLIC "${SQLITE3MC_DIR}")
target_compile_options(sqlite3mc PRIVATE -w -O2)
target_compile_definitions(sqlite3mc
  PUBLIC
    SQLITE_OMIT_DEPRECATED
    SQLITE_OMIT_LOAD_EXTENSION
  PRIVATE
    SQLITE_THREADSAFE=2
    SQLITE_DEFAULT_WAL_SYNCHRONOUS=1
    SQLITE_DEFAULT_FOREIGN_KEYS=1
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_DEFAULT_CACHE_SIZE=-16000
    # Mail databases and their log files are the user's alone, whatever the process's umask.
    SQLITE_DEFAULT_FILE_PERMISSIONS=0600
    SQLITE_DQS=0
    SQLITE_ENABLE_FTS5
    SQLITE_LIKE_DOESNT_MATCH_BLOBS
    SQLITE_OMIT_SHARED_CACHE
    SQLITE_USE_URI=0
    SQLITE_TEMP_STORE=2
    HAVE_USLEEP=1
    SQLITE_USER_AUTHENTICATION=0)
target_link_libraries(sqlite3mc PRIVATE Threads::Threads m)

# The engine's own header, for tests and benchmarks that reach the engine below the app. They
# use the copy linked into corvane_app: a second static copy in one process would not share its
# state.
add_library(sqlite3mc_headers INTERFACE)
target_include_directories(sqlite3mc_headers SYSTEM INTERFACE "${SQLITE3MC_DIR}")
