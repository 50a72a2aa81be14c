# INI profile parsing and rewriting on arbitrary file contents.
kyl_fuzzer(profile_fuzz ${CMAKE_CURRENT_LIST_DIR}/profile_fuzz.cpp kylplatform)
