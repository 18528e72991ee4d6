# Fast builds: ccache for compiles, mold for links, where they are installed.
find_program(ORVANE_CCACHE ccache)
if(ORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVANE_CCACHE})
endif()
find_program(ORVANE_MOLD mold)
if(ORVANE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
# Designated initializers that leave optional members out are an idiom here (copyWith changes).
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Release-like builds still keep asserts out of hot paths but leave debug info for gdb.
# Line tables only (-g1) by default: backtraces keep functions, files and lines,
# and every unit compiles about a third faster than with full -g (locals and
# types). ORVANE_FULL_DEBUG_INFO=ON brings the full information back.
option(ORVANE_FULL_DEBUG_INFO "Full debug information (-g) in RelWithDebInfo builds" OFF)
if(NOT ORVANE_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
add_compile_definitions(QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER QT_NO_CAST_FROM_BYTEARRAY)
# AddressSanitizer and UndefinedBehaviorSanitizer over every target:
# ./test.sh --sanitize builds this into build-asan/ and runs the whole suite.
option(ORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# Per-test time limit of ctest: sanitized programs run several times slower.
if(ORVANE_SANITIZE)
  set(ORVANE_TEST_TIMEOUT 1200)
else()
  set(ORVANE_TEST_TIMEOUT 300)
endif()
