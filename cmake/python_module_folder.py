"""Prints where this interpreter finds modules installed under a prefix.

Usage: python3 python_module_folder.py PREFIX

The folder is relative to PREFIX where it lies under it. It follows the
interpreter's own install scheme: Debian's python3 searches
/usr/local/lib/python3.X/dist-packages for what is installed by hand under
/usr/local, and /usr/lib/python3/dist-packages for its packages under /usr;
any other interpreter or prefix takes the standard scheme
(PREFIX/lib/python3.X/site-packages).
"""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    scheme, base = "deb_system", prefix
elif prefix == "/usr/local" and "posix_local" in schemes:
    # Debian's local scheme adds "local/" to its base itself.
    scheme, base = "posix_local", "/usr"
else:
    scheme, base = "posix_prefix", prefix
folder = sysconfig.get_path("platlib", scheme, vars={"base": base, "platbase": base})
if folder.startswith(prefix + os.sep):
    folder = os.path.relpath(folder, prefix)
print(folder)
