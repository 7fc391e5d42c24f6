# The description a runner check starts from (sourced): a 2D box of air
# with absorbing x and y faces and a plane wave put near its left side,
# up to its $$measurements header; the measure lines follow it.
#   wave_box SIZE STEPS BASE >DESCRIPTION
wave_box() {
  cat <<DESCRIPTION
\$\$parameters
nnodesx $1
nnodesy $1
nnodesz 1
pitch 1e-3
ntimesteps $2
output $3
\$\$materials
material air 1 0 1 0 ffffff
\$\$geometry
parallelogram air
\$\$limits
PML 1 1 8
PML_direction x
PML_direction y
\$\$sources
make wave 1;0;0 0;1;0 3e11 1e11
put wave 15;10;0 0;40;0
\$\$measurements
DESCRIPTION
}
