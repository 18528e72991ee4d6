# The pinned npm packages of js/ (package.json and its lockfile), installed into
# the build folder with `npm ci`. The step re-runs only when package.json or the
# lockfile changes; nothing is fetched at run time. Targets that read the
# packages depend on the target orvane_js_packages and on ORVANE_JS_PACKAGES_STAMP.
include_guard(GLOBAL)
find_program(ORVANE_NPM npm REQUIRED)

set(_js_src ${PROJECT_SOURCE_DIR}/js)
set(ORVANE_JS_PACKAGES_DIR ${PROJECT_BINARY_DIR}/js-bundles CACHE INTERNAL "Where npm ci installs the pinned packages")
set(ORVANE_JS_PACKAGES_STAMP ${ORVANE_JS_PACKAGES_DIR}/installed.stamp CACHE INTERNAL "Touched after each npm ci")
file(MAKE_DIRECTORY ${ORVANE_JS_PACKAGES_DIR})

add_custom_command(
  OUTPUT ${ORVANE_JS_PACKAGES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_js_src}/package.json ${_js_src}/package-lock.json
          ${ORVANE_JS_PACKAGES_DIR}
  # Install scripts stay off: the packages are used as files only.
  COMMAND ${ORVANE_NPM} ci --no-audit --no-fund --ignore-scripts --prefer-offline --loglevel=error
          --cache ${ORVANE_JS_PACKAGES_DIR}/npm-cache
  COMMAND ${CMAKE_COMMAND} -E touch ${ORVANE_JS_PACKAGES_STAMP}
  WORKING_DIRECTORY ${ORVANE_JS_PACKAGES_DIR}
  DEPENDS ${_js_src}/package.json ${_js_src}/package-lock.json
  COMMENT "Installing the pinned script packages (npm ci)"
  VERBATIM)
add_custom_target(orvane_js_packages DEPENDS ${ORVANE_JS_PACKAGES_STAMP})
