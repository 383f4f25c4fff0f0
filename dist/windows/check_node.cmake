# Stops the development bundle's build with a useful message when Node's Windows build has not
# been restored.
if(NOT EXISTS "${NODE}")
  message(FATAL_ERROR "Node's Windows build not found at ${NODE}: run tools/install-deps.sh")
endif()
