# Where an installation puts each part (GNUInstallDirs), for the install rules
# and for fscan, which finds its provider relative to its own location.
include(GNUInstallDirs)
if(WIN32)
  # Windows finds a program's DLLs beside it.
  set(FSCANNER_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_BINDIR})
else()
  # The provider and the host stand-ins are no system libraries: they get a
  # directory of their own, which fscan and the provider reach by RUNPATH.
  set(FSCANNER_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/fscanner)
endif()
# The private library directory as seen from the program directory, such as
# ../lib/fscanner (the same under any prefix).
file(RELATIVE_PATH FSCANNER_BINDIR_TO_PRIVATE_LIBDIR /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${FSCANNER_INSTALL_PRIVATE_LIBDIR})
