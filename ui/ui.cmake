# The web UI: built into dist/ by Vite when Node and ui/node_modules are there, then every file of
# dist/ brotli-compressed into a table compiled into pellmora_lib. Without Node the dist/ present
# (possibly none: an empty table) is embedded as it is.
option(PELLMORA_RELEASE_BUILD "Release build: the content-security policy admits no development origins" OFF)
if(PELLMORA_RELEASE_BUILD)
  target_compile_definitions(pellmora_lib PRIVATE PELLMORA_RELEASE_BUILD=1)
endif()

# The maker's web service: one origin for the UI's calls and the backend's (the updater's
# endpoint included). Non-release builds talk to the local mock service (ui/e2e/mock-service.mjs).
if(PELLMORA_RELEASE_BUILD)
  set(PELLMORA_SERVICE_ORIGIN_DEFAULT "https://api.pellmora.app")
else()
  set(PELLMORA_SERVICE_ORIGIN_DEFAULT "http://localhost:3001")
endif()
set(PELLMORA_SERVICE_ORIGIN "${PELLMORA_SERVICE_ORIGIN_DEFAULT}" CACHE STRING "Origin of the maker's web service")
target_compile_definitions(pellmora_lib PUBLIC PELLMORA_SERVICE_ORIGIN="${PELLMORA_SERVICE_ORIGIN}")
target_compile_definitions(pellmora_lib PRIVATE
  PELLMORA_UPDATER_ENDPOINT="${PELLMORA_SERVICE_ORIGIN}/api/desktop/update/{{target}}-{{arch}}/{{current_version}}")

set(PELLMORA_UI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/ui)
set(PELLMORA_DIST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/dist)
find_program(PELLMORA_NODE node)
set(PELLMORA_UI_AVAILABLE OFF)
if(PELLMORA_NODE AND EXISTS ${PELLMORA_UI_DIR}/node_modules/vite/bin/vite.js)
  set(PELLMORA_UI_AVAILABLE ON)
endif()

add_executable(pellmora-embed-assets src/tools/embed_assets.cpp)
target_include_directories(pellmora-embed-assets PRIVATE src)
target_compile_options(pellmora-embed-assets PRIVATE -Wall -Wextra)
target_link_libraries(pellmora-embed-assets PRIVATE PkgConfig::BROTLI)

set(PELLMORA_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)
set(embed_inputs pellmora-embed-assets)
if(PELLMORA_UI_AVAILABLE)
  file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS ${PELLMORA_UI_DIR}/src/* ${PELLMORA_UI_DIR}/public/*)
  list(APPEND ui_inputs ${PELLMORA_UI_DIR}/index.html ${PELLMORA_UI_DIR}/package-lock.json ${PELLMORA_UI_DIR}/vite.config.ts)
  set(ui_stamp ${CMAKE_CURRENT_BINARY_DIR}/generated/ui-build.stamp)
  # Non-release bundles keep the test hooks (a start entry for the browser tests, timings).
  if(PELLMORA_RELEASE_BUILD)
    set(PELLMORA_UI_RELEASE 1)
  else()
    set(PELLMORA_UI_RELEASE 0)
  endif()
  add_custom_command(OUTPUT ${ui_stamp}
    COMMAND ${CMAKE_COMMAND} -E env VITE_PELLMORA_SERVICE_ORIGIN=${PELLMORA_SERVICE_ORIGIN} VITE_PELLMORA_RELEASE=${PELLMORA_UI_RELEASE}
            ${PELLMORA_NODE} node_modules/vite/bin/vite.js build --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${ui_stamp}
    WORKING_DIRECTORY ${PELLMORA_UI_DIR}
    DEPENDS ${ui_inputs}
    COMMENT "Building the web UI into dist/"
    VERBATIM)
  list(APPEND embed_inputs ${ui_stamp})
else()
  message(STATUS "Node or ui/node_modules missing: the web UI is not rebuilt; dist/ is embedded as it is")
endif()
add_custom_command(OUTPUT ${PELLMORA_EMBEDDED_CPP}
  COMMAND pellmora-embed-assets ${PELLMORA_DIST_DIR} ${PELLMORA_EMBEDDED_CPP} ${PELLMORA_EMBEDDED_CPP}.d
  DEPENDS ${embed_inputs}
  DEPFILE ${PELLMORA_EMBEDDED_CPP}.d
  COMMENT "Embedding dist/ into the library"
  VERBATIM)
target_sources(pellmora_lib PRIVATE ${PELLMORA_EMBEDDED_CPP})
