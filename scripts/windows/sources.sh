# shellcheck shell=bash
# Fetches Debian source packages through a private apt configuration (sourced by deps.sh). The system's
# apt configuration is only read, never changed: the deb-src lines, the lists and the cache live under
# $win_cache/apt, the downloaded sources under $win_cache/sources/<package>_<version>/.
apt_dir=$win_cache/apt
apt_opts=(
    -q
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    # apt's download user cannot enter a private home folder.
    -o "APT::Sandbox::User=$(id -un)"
)
# The lists, and the memory of versions whose files the mirror lacks, are refreshed once a day.
lists_max_age_minutes=1440

# One deb-src line for each Debian archive the system's apt uses, so the sources come from its mirrors.
deb_src_lines() {
    apt-cache policy 2>/dev/null | awk '
        $1 ~ /^[0-9]+$/ && $2 ~ /^[a-z+]+:\/\// && $NF == "Packages" {
            uri = $2; where = $3; next_release = 1; next
        }
        next_release && $1 == "release" {
            next_release = 0
            if ($0 ~ /o=Debian(,|$)/ && where ~ /\//) {
                suite = where; sub(/\/[^\/]*$/, "", suite)
                component = where; sub(/^.*\//, "", component)
                print "deb-src " uri " " suite " " component
            }
        }' | sort -u
}

default_deb_src_lines() {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf '%s\n' "deb-src http://deb.debian.org/debian $codename main" \
        "deb-src http://deb.debian.org/debian $codename-updates main" \
        "deb-src http://deb.debian.org/debian-security $codename-security main"
}

apt_refresh() {
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
        "$win_cache/sources"
    local wanted stamp=$apt_dir/lists/.updated
    wanted=$(deb_src_lines)
    [ -n "$wanted" ] || wanted=$(default_deb_src_lines)
    if [ "$wanted" = "$(cat "$apt_dir/sources.list" 2>/dev/null)" ] && [ -z "${VORODOR_WINDOWS_REFRESH:-}" ] &&
        [ -n "$(find "$stamp" -mmin -"$lists_max_age_minutes" 2>/dev/null)" ]; then
        return
    fi
    printf '%s\n' "$wanted" >"$apt_dir/sources.list"
    say "updating the private source lists"
    if timeout 600 apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1; then
        touch "$stamp"
        rm -f "$win_cache"/sources/*.missing
        return
    fi
    tail -n 5 "$apt_dir/update.log" >&2
    [ -f "$stamp" ] || die "the update of the private source lists failed"
    say "the update failed: using the lists of $(date -r "$stamp" '+%F %T')"
}

# The versions of a source package in the lists, newest first.
source_versions() {
    local v sorted=() i
    while read -r v; do
        i=${#sorted[@]}
        while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${sorted[i - 1]}"; do
            sorted[i]=${sorted[i - 1]}
            i=$((i - 1))
        done
        sorted[i]=$v
    done < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u)
    [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# "sha256  file" for each file of one version, as the signed lists give them.
source_checksums() {
    apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | awk -v want="$2" '
        /^Version:/ {version = $2}
        /^Checksums-Sha256:/ {files = 1; next}
        /^[^ ]/ {files = 0}
        files && version == want {print $1 "  " $3}' | sort -u
}

# Keeps the upstream tarball of a failed download when its checksum matches: the fallback when no version
# of the package downloads completely.
keep_upstream_tarball() {
    local pkg=$1 version=$2 from=$3 to=$4 line
    line=$(source_checksums "$pkg" "$version" | grep -E '\.orig\.tar\.[a-z0-9]+$' | head -n 1) || return 0
    [ -f "$from/${line##* }" ] || return 0
    (cd "$from" && echo "$line" | sha256sum --quiet -c -) || return 0
    mkdir -p "$to.tmp"
    mv "$from/${line##* }" "$to.tmp/"
    mv "$to.tmp" "$to"
}

# Picks the newest version of a source package whose files all download (its Debian form), else the
# newest whose upstream tarball does. Sets src_version, src_kind (debian|upstream) and src_files.
fetch_source() {
    local pkg=$1 version dir tmp versions
    versions=$(source_versions "$pkg")
    [ -n "$versions" ] || die "no source package $pkg in the lists"
    for version in $versions; do
        dir=$win_cache/sources/${pkg}_$version
        if [ ! -d "$dir" ] && [ ! -e "$dir.missing" ]; then
            say "fetching $pkg $version"
            tmp=$(mktemp -d "$win_cache/sources/.fetch-XXXXXX")
            if (cd "$tmp" && timeout 900 apt-get "${apt_opts[@]}" source --download-only --only-source \
                "$pkg=$version" >"$apt_dir/source.log" 2>&1); then
                mv "$tmp" "$dir"
            else
                say "$pkg $version: not every file downloads:"
                grep '^E: Failed to fetch [a-z]*:' "$apt_dir/source.log" | sed 's/^E: Failed to fetch /    /' >&2 || true
                # Only files the mirror says it lacks are remembered; a network fault is tried again next time.
                grep -q '404 *Not Found' "$apt_dir/source.log" && touch "$dir.missing"
                [ -d "$dir.upstream" ] || keep_upstream_tarball "$pkg" "$version" "$tmp" "$dir.upstream"
                rm -rf "$tmp"
            fi
        fi
        if [ -d "$dir" ]; then
            src_version=$version src_kind=debian src_files=$dir
            return
        fi
    done
    for version in $versions; do
        dir=$win_cache/sources/${pkg}_$version.upstream
        if [ -d "$dir" ]; then
            say "$pkg: no version downloads completely, using the upstream tarball of $version"
            src_version=$version src_kind=upstream src_files=$dir
            return
        fi
    done
    die "no version of $pkg downloads"
}

# Unpacks fetched sources into a new folder $2: Debian's form with its patches applied.
unpack_source() {
    local files=$1 into=$2 dsc
    if dsc=$(ls "$files"/*.dsc 2>/dev/null) && [ -n "$dsc" ]; then
        dpkg-source -q -x "$dsc" "$into" >/dev/null 2>&1 || die "dpkg-source could not unpack $dsc"
    else
        mkdir -p "$into"
        tar -xf "$files"/*.orig.tar.* -C "$into" --strip-components=1
    fi
}
