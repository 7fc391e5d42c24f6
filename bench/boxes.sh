# The vacuum box with PML and a plane source that bench/peer-bench and
# bench/busy-bench run, as our description and as the peer's (Debian's
# openems). Sourced by those scripts, not run.

# Our description: n^3 nodes, vacuum painted over the whole grid (a node
# left void is never updated, and the plane source puts nothing on void
# nodes, so an unpainted box would only step its PML shell).
write_our_box() {  # n pml steps file
  cat > "$4" <<BOX
\$\$parameters
nnodesx $1
nnodesy $1
nnodesz $1
pitch 1e-3
ntimesteps $3
verbose false
\$\$materials
material vacuum 1 0 1 0
\$\$geometry
parallelogram vacuum
\$\$limits
PML 1 1 $2
PML_direction x
PML_direction y
PML_direction z
\$\$sources
make pulse 1;0;0 0;1;0 2e10 1e10
put pulse 20.5;0;0 0;$1;0 0;0;$1
\$\$measurements
BOX
}

# The peer's description: the same grid (n cells of 1 mm a side), PML of the
# same thickness on every face, the same number of steps, and a soft E_y
# sheet over the whole y-z plane at x = 20 with a Gaussian pulse of the
# same centre and width; no end criterion, so every step runs.
write_peer_box() {  # n pml steps file
  local lines
  lines="$(seq -s, 0 "$1")"
  cat > "$4" <<BOX
<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
<openEMS>
  <FDTD NumberOfTimesteps="$3" endCriteria="0" f_max="3e10">
    <Excitation Type="0" f0="2e10" fc="1e10"/>
    <BoundaryCond xmin="PML_$2" xmax="PML_$2" ymin="PML_$2" ymax="PML_$2" zmin="PML_$2" zmax="PML_$2"/>
  </FDTD>
  <ContinuousStructure CoordSystem="0">
    <Properties>
      <Excitation Name="plane" Type="0" Excite="0,1,0">
        <Primitives>
          <Box Priority="0"><P1 X="20" Y="0" Z="0"/><P2 X="20" Y="$1" Z="$1"/></Box>
        </Primitives>
      </Excitation>
    </Properties>
    <RectilinearGrid DeltaUnit="1e-3" CoordSystem="0">
      <XLines>$lines</XLines>
      <YLines>$lines</YLines>
      <ZLines>$lines</ZLines>
    </RectilinearGrid>
  </ContinuousStructure>
</openEMS>
BOX
}

# Installs the peer when it is missing.
install_peer() {
  if ! command -v openEMS >/dev/null; then
    echo "installing openems" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y openems >&2 ||
      { apt-get update >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y openems >&2; }
  fi
}
