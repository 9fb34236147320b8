# Sourced from the top of the checkout by the scripts that build: the compiler cache's settings.
# Paths are taken relative to the checkout, so clones and work trees at other paths share cached
# objects.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
