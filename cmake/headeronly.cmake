# CLI11 and nlohmann-json, both header-only, from Debian's libcli11-dev and nlohmann-json3-dev.
# A cross build must not search the host's /usr/include as a whole (its C library headers are
# not the target's), so the two libraries' own folders are linked into a folder of the build
# and only that one is searched.
set(GAS_HEADER_ROOT /usr/include CACHE PATH "Where CLI/ and nlohmann/ are installed")
set(headeronly_dir ${CMAKE_BINARY_DIR}/headeronly)
foreach(lib CLI nlohmann)
    if(NOT EXISTS ${GAS_HEADER_ROOT}/${lib})
        message(FATAL_ERROR "${GAS_HEADER_ROOT}/${lib} not found: install libcli11-dev and "
                            "nlohmann-json3-dev (apt-get install libcli11-dev nlohmann-json3-dev)")
    endif()
    file(MAKE_DIRECTORY ${headeronly_dir})
    file(CREATE_LINK ${GAS_HEADER_ROOT}/${lib} ${headeronly_dir}/${lib} SYMBOLIC)
endforeach()
add_library(headeronly INTERFACE)
target_include_directories(headeronly SYSTEM INTERFACE ${headeronly_dir})
