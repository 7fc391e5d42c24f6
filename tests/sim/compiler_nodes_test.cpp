// A whole description painted into the grid: node codes, per-node data and
// pole storage as the solver will read them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compilerrun.h"

TEST(CompilerNodes, PaintedNodesCarryTheirMaterialData) {
  compilerrun run;
  run.Write("case.txt",
            "$$parameters\nnnodesx 8\nnnodesy 7\nnnodesz 3\npitch 1e-3\nntimesteps 10\n"
            "$$materials\n"
            "material glass 2.25 0 1 0\n"
            "arbitrary_material disp 1 0 1 1 0\npole 1e9 2e9 3e9 4e9\n"
            "arbitrary_material plain 0 0 3 1\n"
            "$$geometry\n"
            "parallelogram glass\n"
            "parallelogram disp 2.5;2.5;0.5 3;0;0 0;2;0 0;0;0\n"
            "parallelogram plain 0.5;5.5;0.5 2;0;0 0;0;0 0;0;0\n"
            "$$limits\n$$sources\n$$measurements\n");
  ASSERT_TRUE(run.Compile("case.txt")) << run.Log();
  const simgrid& g = run.model.grid;
  // The constant count covers only the "material" line. The two arbitrary_material lines are kept
  // apart in the order they are declared, so index 0 is disp and index 1 is plain.
  ASSERT_EQ(g.nmaterials, 1);
  ASSERT_EQ(g.narbitrary, 2);
  const simarbitrarymaterial& disp = g.arbitrary[0];
  const simarbitrarymaterial& plain = g.arbitrary[1];

  int32_t glass = 0, dispersive = 0, polefree = 0;
  // Holds each dispersive node's pole pointer. A failed insert means two nodes share one pole
  // slot.
  std::set<void*> slots;
  for (int32_t z = 0; z < g.nnodesz; ++z)
    for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
      const gridnode& node = g.nodes[z][i];
      switch (NodeKind(node.nodecode)) {
        // Constant nodes, face or not, all carry index 0 and point at the single glass entry.
        case NODEKIND_CONSTANT:
        case NODEKIND_CONSTANT_FACE:
          ASSERT_EQ(NodeIndex(node.nodecode), 0);
          EXPECT_EQ(node.data, &g.materials[0]);
          ++glass;
          break;
        case NODEKIND_ARBITRARY_EPS:
          ASSERT_EQ(node.nodecode, 0x60000);
          ASSERT_NE(node.data, nullptr);
          EXPECT_TRUE(slots.insert(node.data).second) << "shared pole slot";
          ++dispersive;
          break;
        case NODEKIND_ARBITRARY:
          ASSERT_EQ(node.nodecode, 0x50001);
          EXPECT_EQ(node.data, nullptr);  // no poles, no pole memory
          ++polefree;
          break;
        default:
          ADD_FAILURE() << "unexpected code " << std::hex << node.nodecode;
      }
    }
  EXPECT_GT(dispersive, 0);
  EXPECT_GT(polefree, 0);
  // Each node falls into exactly one of the three kinds, so together they cover all 8×7×3 = 168
  // nodes.
  EXPECT_EQ(glass + dispersive + polefree, g.nnodesx * g.nnodesy * g.nnodesz);
  EXPECT_EQ(disp.nnodes, dispersive);
  EXPECT_EQ(plain.nnodes, polefree);
  // All of the dispersive material's pole storage is one chunk, so that chunk's fill equals the
  // dispersive node count.
  EXPECT_EQ(disp.nchunks, 1);
  EXPECT_EQ(disp.lastchunk, dispersive);
  // Without poles, the plain material owns no chunk array.
  EXPECT_EQ(plain.chunks, nullptr);
  // Every slot lies inside the material's single block.
  for (void* slot : slots) {
    const float* p = static_cast<const float*>(slot);
    EXPECT_GE(p, disp.chunks[0]);
    // The block spans 6 floats per dispersive node, so for 10 nodes every slot must lie below
    // chunks[0] + 60.
    EXPECT_LT(p, disp.chunks[0] + dispersive * 6);
  }
}
