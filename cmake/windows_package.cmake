# The zip of the Windows build: vorodor.exe, the OpenSSL DLLs with the legacy provider, web/ and the script that
# registers the vorodor:// scheme for the current user.
set(VORODOR_ZIP ${CMAKE_BINARY_DIR}/vorodor-${PROJECT_VERSION}-windows-x64.zip)
set(zip_root ${CMAKE_BINARY_DIR}/package/vorodor)
add_custom_command(OUTPUT ${VORODOR_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_root}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vorodor> ${VORODOR_WINDOWS_PROGRAM_DLLS} ${VORODOR_WINDOWS_MODULE_DLLS}
          ${zip_root}/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/host/windows/register-url-scheme.cmd ${zip_root}/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/web ${zip_root}/web
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package ${CMAKE_COMMAND} -E tar cf ${VORODOR_ZIP} --format=zip vorodor
  DEPENDS vorodor ${PROJECT_SOURCE_DIR}/host/windows/register-url-scheme.cmd
  COMMENT "Packing ${VORODOR_ZIP}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${VORODOR_ZIP})
