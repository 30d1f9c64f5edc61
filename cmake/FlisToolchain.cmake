# Compiler settings shared by every target: ccache, determinism, sanitizers, and warnings for our own code.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Generated patterns and the DSP depend on exact float results: no fused multiply-adds, no fast math.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(FLIS_SANITIZE)
    add_compile_options(-fsanitize=${FLIS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${FLIS_SANITIZE})
endif()

set(FLIS_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Werror)

# Warnings as errors for a target made only of our own sources.
function(flis_own_code target)
    target_compile_options(${target} PRIVATE ${FLIS_WARNINGS})
endfunction()

# Warnings as errors for our own sources inside a target that also compiles third-party code.
function(flis_own_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${FLIS_WARNINGS}")
endfunction()
