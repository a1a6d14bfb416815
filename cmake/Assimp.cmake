# Assimp (Debian's libassimp-dev) reads FBX files. The converter loads it only when it reads one, so
# its programs do not link it: this gives ASSIMP_INCLUDE_DIRS for its headers, the imported target
# PkgConfig::ASSIMP for programs that read with Assimp themselves, and Q_ASSIMP_SONAME, the name
# the installed library is loaded by, read from the library itself; q_assimp_on_demand sets a
# target up to load it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
# Read at every configure, so that a new Assimp on the machine is loaded by its own name.
find_library(Q_ASSIMP_FILE NAMES assimp HINTS ${ASSIMP_LIBRARY_DIRS} REQUIRED)
find_program(Q_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump llvm-objdump REQUIRED)
execute_process(COMMAND ${Q_OBJDUMP} -p ${Q_ASSIMP_FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
string(REGEX MATCH "SONAME[ \t]+([^ \t\r\n]+)" match "${dump}")
if(failed OR NOT CMAKE_MATCH_1)
	message(FATAL_ERROR "can't read the soname of ${Q_ASSIMP_FILE} with ${Q_OBJDUMP}")
endif()
set(Q_ASSIMP_SONAME ${CMAKE_MATCH_1})

# Builds target's FBX layer to load Assimp by that name, with Assimp's headers.
function(q_assimp_on_demand target)
	target_include_directories(${target} SYSTEM PRIVATE ${ASSIMP_INCLUDE_DIRS})
	target_compile_definitions(${target} PRIVATE Q_ASSIMP_LIBRARY="${Q_ASSIMP_SONAME}")
endfunction()
