# Stops the development bundle's build with a useful message when Node's Windows build or its
# licence text has not been restored.
foreach(file IN ITEMS "${NODE}" "${LICENCE}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} not found (Node's Windows build and its licence): run tools/install-deps.sh")
  endif()
endforeach()
