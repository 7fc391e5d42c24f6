#include "solverplan.h"

#include <algorithm>

#include "nodedispatch.h"
#include "rowkernels.h"

namespace {

segmentkind KindOf(nodeupdate u) {
  switch (u) {
    case nodeupdate::None: return segmentkind::Skip;
    case nodeupdate::Constant:
    case nodeupdate::ConstantPeriodic:
    case nodeupdate::ArbitraryConstant: return segmentkind::Constant;
    case nodeupdate::Pml: return segmentkind::Pml;
    case nodeupdate::Dispersive: return segmentkind::Dispersive;
    case nodeupdate::Source: return segmentkind::PerNode;
  }
  return segmentkind::PerNode;
}

// True when the vector loops can update node y of PML region `index`: the
// region exists and its y factor table covers y.
bool PmlVectorises(const simgrid& g, int32_t index, int32_t y) {
  if (index < 0 || index >= g.npmls || !g.pmls) return false;
  const simpml& r = g.pmls[index];
  return y >= std::min(r.starty, r.endy) && y <= std::max(r.starty, r.endy);
}

// True when the vector loops can update a dispersive node of material `index`.
bool PolesVectorise(const simgrid& g, int32_t index, const void* memory) {
  if (index < 0 || index >= g.narbitrary || !g.arbitrary || memory == nullptr) return false;
  const simarbitrarymaterial& m = g.arbitrary[index];
  return m.neps <= kRowPoles && m.nmu <= kRowPoles;
}

// How node y updates, as a one-node segment.
plansegment Classify(const simgrid& g, const gridnode& node, int32_t y) {
  plansegment c;
  c.y0 = y;
  c.y1 = y + 1;
  const nodeupdate hu = HUpdateOfCode(node.nodecode);
  const nodeupdate eu = EUpdateOfCode(node.nodecode);
  c.hkind = KindOf(hu);
  c.ekind = KindOf(eu);
  // Constant-material coefficients: the node's simmaterial, or the pole-free
  // coefficients of its arbitrary material.
  const int32_t index = NodeIndex(node.nodecode);
  const simmaterial* m = static_cast<const simmaterial*>(node.data);
  if (hu == nodeupdate::ArbitraryConstant) {
    c.hcurl = g.arbitrary[index].hcurl;
    c.hdecay = g.arbitrary[index].hdecay;
  } else if (c.hkind == segmentkind::Constant) {
    c.hcurl = m->hcurl;
    c.hdecay = m->hdecay;
  }
  if (eu == nodeupdate::ArbitraryConstant) {
    c.ecurl = g.arbitrary[index].ecurl;
    c.edecay = g.arbitrary[index].edecay;
  } else if (c.ekind == segmentkind::Constant) {
    c.ecurl = m->ecurl;
    c.edecay = m->edecay;
  }
  const bool pml = c.hkind == segmentkind::Pml || c.ekind == segmentkind::Pml;
  const bool dispersive = c.hkind == segmentkind::Dispersive || c.ekind == segmentkind::Dispersive;
  if ((pml && !PmlVectorises(g, index, y)) || (dispersive && !PolesVectorise(g, index, node.data))) {
    c.hkind = c.ekind = segmentkind::PerNode;
  } else if (pml) {
    c.region = index;
    c.memory = static_cast<float*>(node.data);
    c.stride = 3;
  } else if (dispersive) {
    c.region = index;
    c.memory = static_cast<float*>(node.data);
    c.stride = 6 * PoleCount(g.arbitrary[index]);
  }
  return c;
}

bool SameBits(float a, float b) { return __builtin_memcmp(&a, &b, sizeof a) == 0; }

// The x and z factors of a PML segment of row (x, z), by the node updates'
// own function, and where its y factors start (yoffset: the region's table).
void SetPmlFactors(const simgrid& g, plansegment& c, int32_t x, int32_t z, int64_t yoffset) {
  const simpml& r = g.pmls[c.region];
  const pmlaxis ex = PmlAxis(g, r, 0, x, r.edecayprofile, r.ecurlprofile, r.pmlinveps);
  const pmlaxis ez = PmlAxis(g, r, 2, z, r.edecayprofile, r.ecurlprofile, r.pmlinveps);
  const pmlaxis hx = PmlAxis(g, r, 0, x, r.hdecayprofile, r.hcurlprofile, r.pmlinvmu);
  const pmlaxis hz = PmlAxis(g, r, 2, z, r.hdecayprofile, r.hcurlprofile, r.pmlinvmu);
  c.exhalfdecay = ex.halfdecay, c.excurl = ex.curl, c.ezhalfdecay = ez.halfdecay, c.ezcurl = ez.curl;
  c.hxhalfdecay = hx.halfdecay, c.hxcurl = hx.curl, c.hzhalfdecay = hz.halfdecay, c.hzcurl = hz.curl;
  const int32_t ymin = std::min(r.starty, r.endy), ymax = std::max(r.starty, r.endy);
  c.span3 = 3 * (ymax - ymin + 1);
  c.yfactors = yoffset + 3 * static_cast<int64_t>(c.y0 - ymin);
  c.yuniform = r.sigmamaxy == 0.0f;  // PmlAxis: no absorption along y
}

// True when node `c` (a one-node segment) continues segment `s`.
bool Extends(const plansegment& s, const plansegment& c) {
  if (s.hkind != c.hkind || s.ekind != c.ekind) return false;
  if (s.hkind == segmentkind::Constant && !(SameBits(s.hcurl, c.hcurl) && SameBits(s.hdecay, c.hdecay)))
    return false;
  if (s.ekind == segmentkind::Constant && !(SameBits(s.ecurl, c.ecurl) && SameBits(s.edecay, c.edecay)))
    return false;
  if (s.memory != nullptr || c.memory != nullptr)
    return s.region == c.region && s.stride == c.stride &&
           c.memory == s.memory + static_cast<int64_t>(s.stride) * (c.y0 - s.y0);
  return true;
}

// One side of a dispersive material as the vector loops take it.
dispersivefactors DispersiveSide(const simgrid& g, const simarbitrarymaterial& m, bool hside) {
  dispersivefactors f{};
  f.npoles = std::min(hside ? m.nmu : m.neps, kRowPoles);
  f.stride = 6 * PoleCount(m);
  f.first = hside ? 6 * m.neps : 0;
  f.curl = hside ? m.hpolecurl : m.epolecurl;
  f.rate = (hside ? kMu0 : kEpsilon0) * g.invtpitch;
  for (int32_t p = 0; p < f.npoles; ++p) f.pole[p] = PoleCoefficients(g, m, (hside ? m.neps : 0) + p);
  return f;
}

segmentkind SideKind(const plansegment& s, bool hside) { return hside ? s.hkind : s.ekind; }

// True when segment b, starting at `end`, continues on this side a run of
// `kind` that starts with segment a (see planrun).
bool ContinuesRun(const plansegment& a, segmentkind kind, int32_t end, const plansegment& b, bool hside,
                  int32_t wrapping) {
  if (b.y0 != end) return false;
  const segmentkind bk = SideKind(b, hside);
  switch (kind) {
    case segmentkind::Constant:
      return bk == segmentkind::Constant &&
             (hside ? SameBits(a.hcurl, b.hcurl) && SameBits(a.hdecay, b.hdecay)
                    : SameBits(a.ecurl, b.ecurl) && SameBits(a.edecay, b.edecay));
    case segmentkind::Pml:
      if (bk != segmentkind::Pml && !(bk == segmentkind::Skip && b.y0 == wrapping && b.y1 == b.y0 + 1)) return false;
      break;
    case segmentkind::Dispersive:
      if (bk != segmentkind::Dispersive) return false;
      break;
    default: return false;
  }
  return b.memory != nullptr && b.region == a.region && b.stride == a.stride &&
         b.memory == a.memory + static_cast<int64_t>(a.stride) * (b.y0 - a.y0);
}

// The runs of one side of the row whose segments are segments[first ..
// last-1], appended to `runs`; `wrapping`: the row's wrapping node.
void AddRuns(const std::vector<plansegment>& segments, int64_t first, int64_t last, bool hside, int32_t wrapping,
             std::vector<planrun>& runs) {
  for (int64_t i = first; i < last;) {
    const plansegment& s = segments[i];
    segmentkind kind = SideKind(s, hside);
    // The wrapping node of a PML face, left as it is on this side, may start
    // the PML run after it.
    const bool joins = kind == segmentkind::Skip && s.memory != nullptr && s.y0 == wrapping && s.y1 == s.y0 + 1;
    if (joins) kind = segmentkind::Pml;
    bool wrapstays = joins;
    int32_t y1 = s.y1;
    int64_t j = i + 1;
    for (; j < last && ContinuesRun(s, kind, y1, segments[j], hside, wrapping); ++j) {
      y1 = segments[j].y1;
      wrapstays = wrapstays || SideKind(segments[j], hside) == segmentkind::Skip;
    }
    if (joins && j == i + 1) kind = segmentkind::Skip;
    if (kind != segmentkind::Skip) {
      planrun r;
      r.y0 = s.y0;
      r.y1 = y1;
      r.kind = kind;
      r.wrapstays = wrapstays;
      r.segment = i;
      runs.push_back(r);
    }
    i = j;
  }
}

// One half step's work of a node of `kind`, in units of a constant node's
// half step.
double SideWork(segmentkind kind) {
  switch (kind) {
    case segmentkind::Skip: return 0.0;
    case segmentkind::Constant: return 1.0;
    case segmentkind::Pml: return 1.5;
    case segmentkind::Dispersive: return 2.0;
    case segmentkind::PerNode: return 4.0;
  }
  return 1.0;
}

// Running sums of `work` from 0: entry i is the sum of entries before i.
std::vector<double> WorkBefore(const std::vector<double>& work) {
  std::vector<double> before(work.size() + 1, 0.0);
  for (size_t i = 0; i < work.size(); ++i) before[i + 1] = before[i] + work[i];
  return before;
}

}  // namespace

double NodeWork(const plansegment& s) { return 0.5 * (SideWork(s.hkind) + SideWork(s.ekind)); }

void BuildSolverPlan(const simgrid& g, solverplan& plan) {
  plan.nnodesx = g.nnodesx;
  plan.nnodesy = g.nnodesy;
  plan.nnodesz = g.nnodesz;
  plan.rowstart.clear();
  plan.segments.clear();
  plan.hrunstart.clear();
  plan.erunstart.clear();
  plan.hruns.clear();
  plan.eruns.clear();
  const int64_t rows = static_cast<int64_t>(g.nnodesx) * g.nnodesz;
  plan.rowstart.reserve(rows + 1);
  // A row that needs more segments than this is walked node by node.
  const int64_t limit = std::max<int64_t>(4, g.nnodesy / 8);
  // The y factors of every PML region, by the same function as the node updates.
  plan.pmlyoffset.clear();
  plan.pmlyfactors.clear();
  for (int32_t r = 0; r < g.npmls; ++r) {
    const simpml& p = g.pmls[r];
    plan.pmlyoffset.push_back(static_cast<int64_t>(plan.pmlyfactors.size()));
    const int32_t ymin = std::min(p.starty, p.endy), ymax = std::max(p.starty, p.endy);
    std::vector<float> table[4];
    for (int32_t y = ymin; y <= ymax; ++y) {
      const pmlaxis e = PmlAxis(g, p, 1, y, p.edecayprofile, p.ecurlprofile, p.pmlinveps);
      const pmlaxis h = PmlAxis(g, p, 1, y, p.hdecayprofile, p.hcurlprofile, p.pmlinvmu);
      for (int k = 0; k < 3; ++k) {
        table[0].push_back(e.halfdecay);
        table[1].push_back(e.curl);
        table[2].push_back(h.halfdecay);
        table[3].push_back(h.curl);
      }
    }
    for (const std::vector<float>& t : table) plan.pmlyfactors.insert(plan.pmlyfactors.end(), t.begin(), t.end());
  }
  plan.pmlyoffset.push_back(static_cast<int64_t>(plan.pmlyfactors.size()));
  plan.pmlyfactors.insert(plan.pmlyfactors.end(), 3 * kRowBlock, 0.0f);
  std::vector<plansegment> row;
  std::vector<double> zwork(g.nnodesz, 0.0), xwork(g.nnodesx, 0.0);
  for (int32_t z = 0; z < g.nnodesz; ++z) {
    for (int32_t x = 0; x < g.nnodesx; ++x) {
      plan.rowstart.push_back(static_cast<int64_t>(plan.segments.size()));
      const gridnode* nodes = g.nodes[z] + static_cast<int64_t>(x) * g.nnodesy;
      row.clear();
      bool pernoderow = false;
      for (int32_t y = 0; y < g.nnodesy && !pernoderow; ++y) {
        const plansegment c = Classify(g, nodes[y], y);
        if (!row.empty() && Extends(row.back(), c)) {
          row.back().y1 = y + 1;
          continue;
        }
        row.push_back(c);
        pernoderow = static_cast<int64_t>(row.size()) > limit;
      }
      if (pernoderow) {
        plansegment all;
        all.y0 = 0;
        all.y1 = g.nnodesy;
        all.hkind = all.ekind = segmentkind::PerNode;
        plan.segments.push_back(all);
      } else {
        for (plansegment& c : row)
          if (c.memory != nullptr && (c.hkind == segmentkind::Pml || c.ekind == segmentkind::Pml))
            SetPmlFactors(g, c, x, z, plan.pmlyoffset[c.region]);
        plan.segments.insert(plan.segments.end(), row.begin(), row.end());
      }
      plan.hrunstart.push_back(static_cast<int64_t>(plan.hruns.size()));
      plan.erunstart.push_back(static_cast<int64_t>(plan.eruns.size()));
      const int64_t rowfirst = plan.rowstart.back(), rowlast = static_cast<int64_t>(plan.segments.size());
      AddRuns(plan.segments, rowfirst, rowlast, true, g.nnodesy - 1, plan.hruns);
      AddRuns(plan.segments, rowfirst, rowlast, false, 0, plan.eruns);
      double work = 0;
      for (int64_t i = plan.rowstart.back(); i < static_cast<int64_t>(plan.segments.size()); ++i)
        work += (plan.segments[i].y1 - plan.segments[i].y0) * NodeWork(plan.segments[i]);
      zwork[z] += work;
      xwork[x] += work;
    }
  }
  plan.rowstart.push_back(static_cast<int64_t>(plan.segments.size()));
  plan.hrunstart.push_back(static_cast<int64_t>(plan.hruns.size()));
  plan.erunstart.push_back(static_cast<int64_t>(plan.eruns.size()));
  plan.zworkbefore = WorkBefore(zwork);
  plan.xworkbefore = WorkBefore(xwork);
  plan.dispersive.clear();
  for (int32_t i = 0; i < g.narbitrary; ++i) {
    plan.dispersive.push_back(DispersiveSide(g, g.arbitrary[i], false));
    plan.dispersive.push_back(DispersiveSide(g, g.arbitrary[i], true));
  }
}

