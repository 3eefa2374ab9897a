# cmake --install: the service and the emulator in bin/, the pages in share/vorodor/web, the emulators'
# libraries in lib/vorodor (both found from bin/, see platform/app_dirs.hpp), the systemd user unit, the
# vorodor:// handler, udev rules for the readers' USB devices and the man page. The uninstall target
# removes what the last install wrote (install_manifest.txt) and the folders it left empty.

set(VORODOR_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the udev rules go (relative: below the prefix; udev reads /usr/lib/udev/rules.d and /etc/udev/rules.d)")
option(VORODOR_REGISTER_URL_SCHEME "Make vorodor-url.desktop the installing user's vorodor:// handler (xdg-mime)" ON)

set(VORODOR_RUNTIME_LIBRARIES vorodor-sim-usb sdtapi rfidlib_reader rfidlib_aip_iso14443A rfidlib_aip_iso15693)
# What running needs and nothing else: scripts/run.sh builds this.
add_custom_target(runtime)
add_dependencies(runtime vorodor vorodor-sim web_root ${VORODOR_RUNTIME_LIBRARIES})

install(TARGETS vorodor vorodor-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${VORODOR_RUNTIME_LIBRARIES} LIBRARY DESTINATION ${VORODOR_INSTALL_LIBRARY_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/ DESTINATION ${VORODOR_INSTALL_WEB_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/vorodor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# udev rules from the readers' USB identities, so that a new reader needs no second list.
file(STRINGS ${PROJECT_SOURCE_DIR}/reader/transport/device_ids.hpp _id_lines REGEX "UsbId k[A-Za-z0-9]+\\{0x")
set(_rules "# The logged-in user may open the readers vorodor drives (hidapi, libusb, serial bridges).\n")
string(APPEND _rules "# Generated from reader/transport/device_ids.hpp.\n")
foreach(_line ${_id_lines})
  string(REGEX MATCH "k([A-Za-z0-9]+)\\{0x([0-9A-Fa-f]+), 0x([0-9A-Fa-f]+)\\}" _ ${_line})
  string(TOLOWER ${CMAKE_MATCH_2} _vendor)
  string(TOLOWER ${CMAKE_MATCH_3} _product)
  string(APPEND _rules "# ${CMAKE_MATCH_1}\n")
  string(APPEND _rules "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"${_vendor}\", ATTR{idProduct}==\"${_product}\", TAG+=\"uaccess\"\n")
  foreach(_subsystem hidraw tty)
    string(APPEND _rules "SUBSYSTEM==\"${_subsystem}\", ATTRS{idVendor}==\"${_vendor}\", ATTRS{idProduct}==\"${_product}\", TAG+=\"uaccess\"\n")
  endforeach()
endforeach()
# Before 73-seat-late.rules, which turns the uaccess tag into the user's access.
file(WRITE ${CMAKE_BINARY_DIR}/install/70-vorodor.rules "${_rules}")
install(FILES ${CMAKE_BINARY_DIR}/install/70-vorodor.rules DESTINATION ${VORODOR_UDEV_RULES_DIR})

# The unit and the URL handler name the program by its installed path, known only at install time
# (cmake --install --prefix may move it).
set(_generated ${CMAKE_BINARY_DIR}/install/generated)
install(CODE "
  set(_bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorodor\")
  file(READ \"${PROJECT_SOURCE_DIR}/host/vorodor.service\" _unit)
  string(REPLACE \"ExecStart=vorodor \" \"ExecStart=\${_bin} \" _unit \"\${_unit}\")
  file(WRITE \"${_generated}/vorodor.service\" \"\${_unit}\")
  file(READ \"${PROJECT_SOURCE_DIR}/host/vorodor-url.desktop\" _desktop)
  string(REPLACE \"Exec=vorodor \" \"Exec=\${_bin} \" _desktop \"\${_desktop}\")
  file(WRITE \"${_generated}/vorodor-url.desktop\" \"\${_desktop}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install_prefix.txt\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
")
install(FILES ${_generated}/vorodor.service DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user)
install(FILES ${_generated}/vorodor-url.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

if(VORODOR_REGISTER_URL_SCHEME)
  # For the user who installs, and only into the real system (not a staging DESTDIR).
  install(CODE "
    find_program(_xdg_mime xdg-mime)
    if(_xdg_mime AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
      execute_process(COMMAND \${_xdg_mime} default vorodor-url.desktop x-scheme-handler/vorodor
                      RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(WARNING \"xdg-mime could not register vorodor-url.desktop for vorodor://\")
      endif()
    endif()
  ")
endif()

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DPREFIX_FILE=${CMAKE_BINARY_DIR}/install_prefix.txt -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what the last cmake --install wrote")
