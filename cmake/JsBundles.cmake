# highlight.js and MathJax for the markdown renderer: installed from the pinned
# lockfile in js/ and bundled with esbuild at build time, then embedded as Qt
# resources (":/scripts/highlight.js", ":/scripts/tex.js"). Nothing is fetched
# at run time. The npm step re-runs only when package.json or the lockfile
# changes, the bundling only when the lockfile, build.mjs or an entry changes.
find_package(Qt6 6.4 REQUIRED COMPONENTS Qml)
find_program(ORVANE_NODE NAMES node nodejs REQUIRED)
find_program(ORVANE_NPM npm REQUIRED)

set(_js_src ${PROJECT_SOURCE_DIR}/js)
set(_js_bin ${PROJECT_BINARY_DIR}/js-bundles)
file(MAKE_DIRECTORY ${_js_bin})

add_custom_command(
  OUTPUT ${_js_bin}/installed.stamp
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_js_src}/package.json ${_js_src}/package-lock.json ${_js_bin}
  # Install scripts stay off: the packages are used as files only.
  COMMAND ${ORVANE_NPM} ci --no-audit --no-fund --ignore-scripts --prefer-offline --loglevel=error
          --cache ${_js_bin}/npm-cache
  COMMAND ${CMAKE_COMMAND} -E touch ${_js_bin}/installed.stamp
  WORKING_DIRECTORY ${_js_bin}
  DEPENDS ${_js_src}/package.json ${_js_src}/package-lock.json
  COMMENT "Installing the pinned script packages (npm ci)"
  VERBATIM)

file(GLOB _js_entries CONFIGURE_DEPENDS ${_js_src}/src/*.js)
add_custom_command(
  OUTPUT ${_js_bin}/out/highlight.js ${_js_bin}/out/tex.js
  COMMAND ${ORVANE_NODE} ${_js_src}/build.mjs ${_js_bin} ${_js_bin}/out
  DEPENDS ${_js_bin}/installed.stamp ${_js_src}/build.mjs ${_js_entries}
  COMMENT "Bundling the highlighting and TeX scripts"
  VERBATIM)

qt_add_resources(orvane_features orvane_script_bundles
  PREFIX /scripts
  BASE ${_js_bin}/out
  FILES ${_js_bin}/out/highlight.js ${_js_bin}/out/tex.js)
target_link_libraries(orvane_features PUBLIC Qt6::Qml)
