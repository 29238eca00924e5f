#!/usr/bin/env bash
# The compiler launcher of precompiled-header targets hands ccache no path of
# the clone it runs in: two clones of the tree give ccache the same command,
# so one clone's compile serves the other.
#   pch-launcher-test.sh <cmake/qor-pch-launcher>
set -euo pipefail
launcher=$1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A stand-in for ccache that writes the command it was given.
cat >"$work/ccache" <<'EOS'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$CAPTURE"
EOS
chmod +x "$work/ccache"

command_in() {
  local root=$1
  mkdir -p "$root/build/lib/CMakeFiles/t.dir" "$root/src"
  touch "$root/build/lib/CMakeFiles/t.dir/cmake_pch.hxx" "$root/build/lib/CMakeFiles/t.dir/cmake_pch.hxx.pch" "$root/src/a.cpp"
  (cd "$root/build" && CAPTURE="$work/$(basename "$root").args" "$launcher" "$root" "$work/ccache" clang++ -I"$root/src" \
    -Xclang -include-pch -Xclang "$root/build/lib/CMakeFiles/t.dir/cmake_pch.hxx.pch" \
    -Xclang -include -Xclang "$root/build/lib/CMakeFiles/t.dir/cmake_pch.hxx" \
    -o lib/CMakeFiles/t.dir/a.cpp.o -c "$root/src/a.cpp")
}
command_in "$work/one"
command_in "$work/two"

# What ccache itself makes relative (-I, -include-pch, the source) may stay;
# the header behind "-Xclang -include -Xclang" is named relative to the build folder.
grep -qx 'lib/CMakeFiles/t.dir/cmake_pch.hxx' "$work/one.args" \
  || { cat "$work/one.args" >&2; echo "the precompiled header's header keeps its absolute path" >&2; exit 1; }
diff <(sed "s#$work/one#ROOT#g" "$work/one.args") <(sed "s#$work/two#ROOT#g" "$work/two.args") >/dev/null \
  || { echo "the two clones give different commands" >&2; exit 1; }
echo "pch-launcher-test: OK"
