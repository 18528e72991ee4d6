# highlight.js and MathJax for the markdown renderer (run by the script engine's
# own library, markdown/scriptruntime/): installed from the pinned
# lockfile in js/ and bundled with esbuild at build time, then embedded as Qt
# resources (":/scripts/highlight.js", ":/scripts/tex.js"). Nothing is fetched
# at run time. The npm step (JsPackages.cmake) re-runs only when package.json or
# the lockfile changes, the bundling only when the lockfile, build.mjs or an
# entry changes.
find_program(ORVANE_NODE NAMES node nodejs REQUIRED)

include(${PROJECT_SOURCE_DIR}/cmake/JsPackages.cmake)
set(_js_src ${PROJECT_SOURCE_DIR}/js)
set(_js_bin ${ORVANE_JS_PACKAGES_DIR})

file(GLOB _js_entries CONFIGURE_DEPENDS ${_js_src}/src/*.js)
add_custom_command(
  OUTPUT ${_js_bin}/out/highlight.js ${_js_bin}/out/tex.js
  COMMAND ${ORVANE_NODE} ${_js_src}/build.mjs ${_js_bin} ${_js_bin}/out
  DEPENDS ${ORVANE_JS_PACKAGES_STAMP} orvane_js_packages ${_js_src}/build.mjs ${_js_entries}
  COMMENT "Bundling the highlighting and TeX scripts"
  VERBATIM)

qt_add_resources(orvane_messages orvane_script_bundles
  PREFIX /scripts
  BASE ${_js_bin}/out
  FILES ${_js_bin}/out/highlight.js ${_js_bin}/out/tex.js)
