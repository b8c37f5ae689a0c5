#!/usr/bin/env bash
# Builds the Debian package of the client, its window module, plover-service
# and the provider's mihomo core.
#
#   bash scripts/package.sh --core /path/to/mihomo [--build-dir DIR] [--revision N] [-- CMAKE_ARGS...]
#   bash scripts/package.sh --stand-in-core --build-dir build     # tests only: no real core
#
# Without --build-dir it makes a Release build of its own in build-package/
# (the arguments after -- go to its cmake, e.g. the provider's -DKORVATH_*
# identity); with it, it packages what that build dir already holds. The
# package lands in <build dir>/package/ and its path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$PWD

usage() {
  sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

core=
stand_in=false
build_dir=
revision=1
cmake_args=()
while (($#)); do
  case $1 in
    --core) core=${2:?--core needs the path of the mihomo program}; shift 2 ;;
    --stand-in-core) stand_in=true; shift ;;
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
    --revision) revision=${2:?--revision needs a number}; shift 2 ;;
    --) shift; cmake_args=("$@"); break ;;
    -h|--help) usage ;;
    *) echo "package: unknown argument $1" >&2; usage ;;
  esac
done
if [[ -n $core && $stand_in == true ]] || [[ -z $core && $stand_in == false ]]; then
  echo "package: give the provider's core with --core PATH (or, for tests only, --stand-in-core)" >&2
  exit 2
fi
if [[ -n $core && ! ( -f $core && -x $core ) ]]; then
  echo "package: the core $core is not an executable file" >&2
  exit 2
fi

# The programs: an existing build, or a clean Release build of our own.
if [[ -z $build_dir ]]; then
  build_dir=build-package
  # Debian's hardening flags (fortified functions, stack protector, full RELRO).
  CXXFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)" \
    CFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)" \
    LDFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" \
    BUILD_DIR=$build_dir BUILD_TYPE=Release BUILD_TARGET=korvath-client bash scripts/build.sh \
    -DCMAKE_INSTALL_PREFIX=/usr -DKORVATH_BUILD_BENCH=OFF -DKORVATH_BUILD_TESTS="$($stand_in && echo ON || echo OFF)" \
    "${cmake_args[@]}"
  cmake --build "$build_dir" --target plover-service
elif ((${#cmake_args[@]})); then
  echo "package: cmake arguments apply only to a build of its own (without --build-dir)" >&2
  exit 2
fi
build_dir=$(cd "$build_dir" && pwd)
if $stand_in; then
  cmake --build "$build_dir" --target korvath_fixture_core_program
  core=$build_dir/tests/fixtures/core/mihomo
fi

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
package=korvath-client
upstream_version=$(cached KORVATH_APP_VERSION)
version=$upstream_version-$revision
product=$(cached KORVATH_PRODUCT_NAME)
company=$(cached KORVATH_COMPANY_NAME)
maintainer="$(cached KORVATH_AUTHOR_NAME) <$(cached KORVATH_AUTHOR_EMAIL)>"
architecture=$(dpkg --print-architecture)
# Dates from the last commit, so that the same tree gives the same package.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repository" log -1 --format=%ct 2>/dev/null || date +%s)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Laid out as dpkg-shlibdeps expects a package being built.
root=$work/debian/$package
umask 022

DESTDIR=$root cmake --install "$build_dir" --prefix /usr --strip >/dev/null
private=$root/usr/lib/$package
install -D -m 0755 "$core" "$private/extra/mihomo/Linux/mihomo"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$private/extra/mihomo/Linux/mihomo"

# Documentation as Debian wants it: compressed, with the copyright file.
docs=$root/usr/share/doc/$package
install -d -m 0755 "$docs"
gzip -9n "$root"/usr/share/man/man1/*.1
substitute() {
  sed -e "s|@PACKAGE@|$package|g" -e "s|@VERSION@|$version|g" -e "s|@UPSTREAM_VERSION@|$upstream_version|g" \
    -e "s|@MAINTAINER@|$maintainer|g" -e "s|@COMPANY@|$company|g" -e "s|@PRODUCT@|$product|g" \
    -e "s|@YEAR@|$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)|g" \
    -e "s|@DATE@|$(date -u -R -d "@$SOURCE_DATE_EPOCH")|g" "$@"
}
substitute packaging/debian/copyright > "$docs/copyright"
if ! $stand_in; then
  cat >> "$docs/copyright" <<'EOF'

Files: usr/lib/korvath-client/extra/mihomo/*
Copyright: MetaCubeX and the mihomo contributors
License: GPL-3
 The mihomo proxy core, as built by the provider.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".
EOF
fi
substitute packaging/debian/changelog.in | gzip -9n > "$docs/changelog.Debian.gz"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# Dependencies from what the programs link (dpkg-shlibdeps finds the
# package's root by its DEBIAN folder).
install -d -m 0755 "$root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' $package $package > "$work/debian/control"
mapfile -t objects < <(cd "$work" && find "debian/$package/usr/lib/$package" -type f \( -name '*.so' -o -perm -u+x \))
depends=$(cd "$work" && dpkg-shlibdeps -O --warnings=0 "${objects[@]}" | sed -n 's/^shlibs:Depends=//p')

if $stand_in; then
  core_note=' .\n This build carries a test stand-in in place of the mihomo core: it\n cannot connect to any real node. It is for tests only.'
else
  core_note=' .\n The mihomo core is the provider'"'"'s own build.'
fi
substitute packaging/debian/control.in |
  sed -e "s|@ARCHITECTURE@|$architecture|" -e "s|@DEPENDS@|$depends|" \
    -e "s|@INSTALLED_SIZE@|$(du -sk --exclude=DEBIAN "$root" | cut -f1)|" |
  awk -v note="$core_note" '$0 == "@CORE_NOTE@" { gsub(/\\n/, "\n", note); print note; next } { print }' \
    > "$root/DEBIAN/control"
install -m 0755 packaging/debian/postinst packaging/debian/prerm packaging/debian/postrm "$root/DEBIAN/"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"

output=$build_dir/package
mkdir -p "$output"
deb=$output/${package}_${version}_${architecture}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

# Errors fail the build; each warning left is explained in packaging/README.md.
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >&2
fi
echo "$deb"
