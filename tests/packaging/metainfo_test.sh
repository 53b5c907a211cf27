#!/usr/bin/env bash
# The AppStream data: valid for appstreamcli (offline), and agreeing with the
# menu entry, the project's version, the home page and the screenshot it
# describes.
#   metainfo_test.sh METAINFO ID VERSION HOMEPAGE DESKTOP_FILE SCREENSHOT
set -euo pipefail
metainfo=$1
id=$2
version=$3
homepage=${4%/}
desktop=$5
screenshot=$6

for tool in appstreamcli xmllint identify; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
appstreamcli validate --no-net "$metainfo" || { echo "appstreamcli rejected $metainfo"; exit 1; }

xpath() { xmllint --xpath "$1" "$metainfo"; }
expect() { [ "$2" = "$3" ] || { echo "$1: expected '$3', got '$2'"; exit 1; }; }

expect "file name" "$(basename "$metainfo")" "$id.metainfo.xml"
expect "id" "$(xpath 'string(/component/id)')" "$id"
expect "component type" "$(xpath 'string(/component/@type)')" desktop-application
# The desktop finds the program through this entry: it has to be the one installed.
expect "launchable" "$(xpath 'string(/component/launchable[@type="desktop-id"])')" "$(basename "$desktop")"
expect "name in Chinese" "$(xpath 'string(/component/name[@xml:lang="zh-CN"])')" \
    "$(awk -F= '$1 == "Name[zh_CN]" { print $2; exit }' "$desktop")"
expect "name" "$(xpath 'string(/component/name[not(@xml:lang)])')" "$(awk -F= '$1 == "Name" { print $2; exit }' "$desktop")"
expect "home page" "$(xpath 'string(/component/url[@type="homepage"])')" "$homepage"
# A software centre shows the newest release first; it must be this one.
expect "newest release" "$(xpath 'string(/component/releases/release[1]/@version)')" "$version"

# The screenshot is looked for on the home page, under the size of the picture kept with the sources.
image=$(xpath 'string(/component/screenshots/screenshot[@type="default"]/image[@type="source"])')
[[ "$image" == "$homepage/"*.png ]] || { echo "the screenshot is not a PNG on the home page: '$image'"; exit 1; }
expect "screenshot size" \
    "$(xpath 'string(/component/screenshots/screenshot[1]/image/@width)')x$(xpath 'string(/component/screenshots/screenshot[1]/image/@height)')" \
    "$(identify -format '%wx%h' "$screenshot")"
echo "metainfo test passed"
