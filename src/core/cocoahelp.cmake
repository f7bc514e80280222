# CocoaHelp stands on the Linux layers for the sound output, system facts and file kinds.
target_link_libraries(qel_core PUBLIC qel_platform_mixer qel_platform_sysinfo qel_platform_filetypes)
