#pragma once
// A small grid with every kind of table the device record points to:
// materials, a dispersive material with a pole, PML layers, and a source
// with its pulse table.
constexpr const char* kEveryTableDescription =
    "$$parameters\nnnodesx 17\nnnodesy 16\nnnodesz 3\npitch 1e-3\nntimesteps 50\nverbose false\n"
    "$$materials\nmaterial vacuum 1 0 1 0\narbitrary_material eps 1 0 2 1 0\npole -2.8e10 3.7e11 0 -2.5e11\n"
    "$$geometry\nparallelogram vacuum\nparallelogram eps 2;2;0 4;0;0 0;4;0 0;0;0\n"
    "$$limits\nPML 1 1 2\nPML_direction x\n"
    "$$sources\nmake wave 0;1;0 0;0;1 1e11 3e10 1e-10 0\nput wave 0;8;0 16;0;0 0;0;0\n$$measurements\n";
