# One static library per folder of src/ (a feature folder is a folder too).
# Sources are picked up by glob so that adding a file needs no edit here; re-run
# happens automatically (CONFIGURE_DEPENDS). A subfolder without a CMakeLists.txt
# of its own is a wing of the folder and belongs to its library.
#
# Each library exposes only its own headers: includes stay "folder/file.h", and
# the library's include root (build/include/orvane_<name>/) holds the folder's
# path with links to its own headers and wings only. A file that includes a
# folder its library does not link therefore fails to compile. LINK names what
# the folder's headers include (handed on to whoever links this library),
# PRIVATE_LINK what only its sources include. tools/layers.txt says which
# folders may be linked at all.
#
# PCH names the precompiled header set of cmake/precompiled/ the library's units
# share: core (the default) or widgets.
function(orvane_folder_library name)
  cmake_parse_arguments(ARG "" "PCH" "LINK;PRIVATE_LINK" ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/src ${_dir})
  set(_root ${PROJECT_BINARY_DIR}/include/orvane_${name})
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root}/${_rel})

  file(GLOB _srcs CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h)
  file(GLOB _own_headers CONFIGURE_DEPENDS ${_dir}/*.h ${_dir}/*.inc)
  foreach(_header ${_own_headers})
    get_filename_component(_file ${_header} NAME)
    file(CREATE_LINK ${_header} ${_root}/${_rel}/${_file} SYMBOLIC)
  endforeach()
  file(GLOB _children LIST_DIRECTORIES true ${_dir}/*)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${_child} AND NOT EXISTS ${_child}/CMakeLists.txt)
      file(GLOB _wing CONFIGURE_DEPENDS ${_child}/*.cpp ${_child}/*.h)
      list(APPEND _srcs ${_wing})
      get_filename_component(_file ${_child} NAME)
      file(CREATE_LINK ${_child} ${_root}/${_rel}/${_file} SYMBOLIC)
    endif()
  endforeach()

  add_library(orvane_${name} STATIC ${_srcs})
  target_include_directories(orvane_${name} PUBLIC ${_root})
  target_link_libraries(orvane_${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  orvane_precompile(orvane_${name} "${ARG_PCH}")
  set_property(GLOBAL APPEND PROPERTY ORVANE_FOLDER_LIBRARIES orvane_${name})
endfunction()

# Every tests/<folder>/tst_*.cpp (and tests/<folder>/<wing>/tst_*.cpp, where the tests
# mirror a folder's own subfolders) is one Qt Test program named after the file,
# labelled with the folder, linked to the given libraries and the test support code.
# The test's own code is compiled for debugging (-Og): it builds faster than at
# -O2, and the code under test keeps the optimisation of its library. The folder's
# programs share one precompiled header (PCH as for a library), built with the first.
function(orvane_folder_tests folder)
  cmake_parse_arguments(ARG "" "PCH" "LINK" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/tst_*.cpp)
  list(SORT _tests)
  if(NOT ARG_PCH)
    set(ARG_PCH core)
  endif()
  set(_first "")
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src})
    target_compile_options(${_name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
    if(NOT _first)
      set(_first ${_name})
      orvane_precompile(${_name} tests_${ARG_PCH})
    else()
      orvane_precompile(${_name} REUSE ${_first})
    endif()
    target_link_libraries(${_name} PRIVATE ${ARG_LINK} orvane_test_support Qt6::Test)
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES LABELS ${folder}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      TIMEOUT 300)
  endforeach()
endfunction()

# Precompiled headers: the set cmake/precompiled/<kind>.h for the target, or
# "REUSE <target>" to share another target's (same flags required). Off with
# -DORVANE_PRECOMPILED_HEADERS=OFF, e.g. to check that every file includes what it uses.
option(ORVANE_PRECOMPILED_HEADERS "Precompile the outside headers most units include" ON)
function(orvane_precompile target)
  set(_kind "${ARGV1}")
  if(NOT ORVANE_PRECOMPILED_HEADERS)
    return()
  elseif(_kind STREQUAL "REUSE")
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
  else()
    if(NOT _kind)
      set(_kind core)
    endif()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled/${_kind}.h)
  endif()
endfunction()

# The localisation catalogue becomes typed accessors of AppLocalizations at build time.
function(orvane_generate_localizations target dir)
  file(GLOB _tsv CONFIGURE_DEPENDS ${dir}/*.tsv)
  list(SORT _tsv)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/base)
  add_custom_command(
    OUTPUT ${_dir}/app_localizations_accessors.inc ${_dir}/app_localizations_catalogue.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND l10n_gen ${_dir}/app_localizations_accessors.inc ${_dir}/app_localizations_catalogue.cpp ${_tsv}
    DEPENDS l10n_gen ${_tsv}
    COMMENT "Generating localisation accessors"
    VERBATIM)
  target_sources(${target} PRIVATE ${_dir}/app_localizations_accessors.inc ${_dir}/app_localizations_catalogue.cpp)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()
