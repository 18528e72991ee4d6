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
# folders may be linked at all; tools/check_layers.py fails when the links,
# followed down, reach other folders than the table allows.
# A library compiles as a unity build (see orvane_unity).
function(orvane_folder_library name)
  cmake_parse_arguments(ARG "" "" "LINK;PRIVATE_LINK" ${ARGN})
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
  orvane_unity(orvane_${name})
  # Each function in a section of its own, so that the application module's
  # link can place the code run at start-up together (see src/CMakeLists.txt).
  target_compile_options(orvane_${name} PRIVATE -ffunction-sections)
  target_include_directories(orvane_${name} PUBLIC ${_root})
  target_link_libraries(orvane_${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  set_property(GLOBAL APPEND PROPERTY ORVANE_FOLDER_LIBRARIES orvane_${name})
endfunction()

# A library of ours opened on first use (ModuleLibrary::resolveEntry) rather
# than loaded with the program: built into the data folder beside the
# application module, exporting only its one C entry point. It links nothing of
# ours; LINK names the large libraries it keeps out of the start-up.
function(orvane_first_use_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin/data
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# "$<LINK_LIBRARY:orvane_keep,lib>" links such a library into a test or
# benchmark program although nothing refers to it by name: the program finds
# its entry point already loaded.
set(CMAKE_LINK_LIBRARY_USING_orvane_keep "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_orvane_keep_SUPPORTED TRUE)

# All tests/<folder>/tst_*.cpp (and tests/<folder>/<wing>/tst_*.cpp, where the tests
# mirror a folder's own subfolders) are linked into one program, tests_<folder>,
# against the given libraries and the test support code: one link and one moc
# step per folder. Each file is still its own ctest test, named after the file and
# labelled with the folder, run as `tests_<folder> <file name>` in its own process
# (tests/support/test_registry.h). The test's own code is compiled for debugging
# (-Og): it builds faster than at -O2, and the code under test keeps the
# optimisation of its library. PCH names the folder's precompiled header set
# (cmake/precompiled/tests_<PCH>.h, core or widgets); only folders with many
# batches gain from one (measured cold on two cores: chat and features gain a
# few seconds per batch, in a folder of one to three batches the header's own
# compile costs more than it saves). The test
# files compile in unity batches like the libraries (ORVANE_TEST_UNITY_BATCH_SIZE
# files per unit), so their file-private names are unique within the folder.
function(orvane_folder_tests folder)
  cmake_parse_arguments(ARG "" "PCH" "LINK" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/tst_*.cpp)
  list(SORT _tests)
  set(_program tests_${folder})
  set(_main ${PROJECT_SOURCE_DIR}/tests/support/program/folder_test_main.cpp)
  add_executable(${_program} ${_tests} ${_main})
  target_compile_options(${_program} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  orvane_unity(${_program} ${ORVANE_TEST_UNITY_BATCH_SIZE})
  set_source_files_properties(${_main} TARGET_DIRECTORY ${_program} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  if(ARG_PCH)
    orvane_precompile(${_program} tests_${ARG_PCH})
  endif()
  target_link_libraries(${_program} PRIVATE ${ARG_LINK} orvane_test_support Qt6::Test)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    add_test(NAME ${_name} COMMAND ${_program} ${_name})
    set_tests_properties(${_name} PROPERTIES LABELS ${folder}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      TIMEOUT ${ORVANE_TEST_TIMEOUT})
  endforeach()
endfunction()

# Unity build: a library's sources compile in batches of up to 16 files per unit,
# so the Qt, QCoro and JSON headers and their templates are compiled once per
# batch instead of once per file (a cold build takes a fraction of the time).
# Helpers private to a source file therefore need names that are unique within
# their library; what two files share belongs in a header. Off with
# -DORVANE_UNITY_BUILD=OFF.
option(ORVANE_UNITY_BUILD "Compile each library's and test program's sources in batches" ON)
set(ORVANE_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Test files per unity batch")
function(orvane_unity target)
  set(_size 16)
  if(ARGC GREATER 1)
    set(_size ${ARGV1})
  endif()
  if(ORVANE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${_size})
    # In a batch, a source's anonymous namespace looks to GCC like one from a
    # header, so it warns about coroutine frames that hold such types.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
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
