#!/usr/bin/env bash
# Installs the Debian packages named as arguments that the machine lacks.
# A package of another architecture is named NAME:ARCH (wine32:i386); that
# architecture is added to dpkg first.
#
# Packages come without their recommended ones: a recommendation can conflict
# with another stage's package (lib32stdc++-12-dev recommends gcc-multilib,
# which conflicts with every cross compiler), and apt would then remove the
# other package to make room. --no-remove turns any such removal into a
# failure here, so a stage never loses what an earlier one installed.
# The packages of all stages install side by side: the cross compilers for
# s390x and armhf, the 32-bit x86 libraries, mingw-w64 for x86-64 and i686,
# and Wine for 64- and 32-bit (wine32 from the i386 architecture).
# Usage: tools/install_prerequisites.sh PACKAGE...
set -euo pipefail
missing=()
architectures=()
for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 && continue
    missing+=("$package")
    case "$package" in
        *:*)
            architecture=${package##*:}
            if [ "$architecture" != "$(dpkg --print-architecture)" ] &&
                ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
                architectures+=("$architecture")
            fi ;;
    esac
done
if [ ${#missing[@]} -gt 0 ]; then
    for architecture in "${architectures[@]}"; do
        echo "adding the $architecture architecture"
        dpkg --add-architecture "$architecture"
    done
    echo "installing: ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends --no-remove "${missing[@]}"
fi
