# Read by cpack before it installs the tree into a package: the installation
# scripts see QV_PACKAGING and leave out what belongs to one user (config.tps,
# the work directory) and put the launcher on the system's PATH instead.
set(ENV{QV_PACKAGING} 1)
