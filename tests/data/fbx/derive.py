#!/usr/bin/env python3
"""Writes the node-evaluation fixtures (ASCII FBX 7.4) and their expected values.

The scenes are the tables below; the .fbx text and the .expected values are both made from them,
so the two can't drift. Plain Python 3, no third-party modules.

Node evaluation (column vectors, the rightmost matrix applies first):
  L = T * Roff * Rp * Rpre * R * inverse(Rpost) * inverse(Rp) * Soff * Sp * S * inverse(Sp)
  R in the node's RotationOrder, Rpre and Rpost in XYZ, where RotationActive is 1 and
  RotationSpaceForLimitOnly is 0; otherwise R in XYZ and Rpre = Rpost = identity.
  InheritType 0 (RrSs), as the FBX kit evaluates it: the parent's global rotation Rg, then the
                        node's rotation r = Rpre * R * inverse(Rpost), then the parent's global
                        scale Sg (what is left of its global 3x3 after Rg: column 0's direction,
                        then column 1's in their plane), then S:
                          linear part of G = Rg * r * Sg * S, origin of G = Gparent * origin of L
                        (where the parent's global 3x3 is a rotation times one scale, Gparent * L)
  InheritType 2 (Rrs):  G = Gparent * T * Roff * inverse(Sparent)
                              * [Rp * Rpre * R * inverse(Rpost) * inverse(Rp) * Soff * Sp * S * inverse(Sp)]
                        (Maya's joint: T x inverse scale x joint orient x rotation x scale)
  with Sparent the parent's Lcl Scaling alone.
  A mesh vertex v lands at G * Tgeo * Rgeo * Sgeo * v, with Rgeo in XYZ whatever the order.

Run: python3 derive.py   (writes into the folder it lives in; --check only runs the self-checks)
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS_PER_SECOND = 46186158000
FPS = 30
FRAME = 10  # the frame whose pose the animated fixtures give


def ticks(frame):
    assert TICKS_PER_SECOND % FPS == 0
    return frame * (TICKS_PER_SECOND // FPS)


# ---------------------------------------------------------------------------------------------
# 4x4 matrices as lists of rows

def identity():
    return [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]


def mul(*ms):
    out = ms[0]
    for m in ms[1:]:
        out = [[sum(out[i][k] * m[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
    return out


def apply(m, v):
    p = list(v) + [1.0]
    r = [sum(m[i][k] * p[k] for k in range(4)) for i in range(4)]
    assert abs(r[3] - 1.0) < 1e-12
    return r[:3]


def inverse(m):
    """Gauss-Jordan with partial pivoting (general, not only affine)."""
    a = [list(map(float, row)) + [1.0 if i == j else 0.0 for j in range(4)]
         for i, row in enumerate(m)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        assert abs(a[p][c]) > 1e-12, "singular matrix"
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [x / d for x in a[c]]
        for r in range(4):
            if r != c and a[r][c] != 0.0:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [row[4:] for row in a]


def translation(v):
    m = identity()
    for i in range(3):
        m[i][3] = float(v[i])
    return m


def scaling(v):
    m = identity()
    for i in range(3):
        m[i][i] = float(v[i])
    return m


def rot_x(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1]]


def rot_y(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1]]


def rot_z(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]


ORDER_NAMES = ["XYZ", "XZY", "YZX", "YXZ", "ZXY", "ZYX"]


def euler(order, angles):
    """Rotation of Euler angles (degrees) applied in the named order: the first letter first."""
    axis = {"X": rot_x(angles[0]), "Y": rot_y(angles[1]), "Z": rot_z(angles[2])}
    first, second, third = ORDER_NAMES[order]
    return mul(axis[third], axis[second], axis[first])


# ---------------------------------------------------------------------------------------------
# Scenes. A node's "props" are exactly the Properties70 entries written to the file; what is not
# there takes the kit's default below (the files have no Definitions section, so no template).

DEFAULTS = {
    "InheritType": 0,
    "RotationOrder": 0,
    "RotationActive": 0,
    "RotationSpaceForLimitOnly": 0,
    "Lcl Translation": (0, 0, 0),
    "Lcl Rotation": (0, 0, 0),
    "Lcl Scaling": (1, 1, 1),
    "RotationOffset": (0, 0, 0),
    "RotationPivot": (0, 0, 0),
    "ScalingOffset": (0, 0, 0),
    "ScalingPivot": (0, 0, 0),
    "PreRotation": (0, 0, 0),
    "PostRotation": (0, 0, 0),
    "GeometricTranslation": (0, 0, 0),
    "GeometricRotation": (0, 0, 0),
    "GeometricScaling": (1, 1, 1),
}

# Property name -> (type, subtype, flags) as the kit writes them.
PROP_KIND = {
    "InheritType": ("enum", "", ""),
    "RotationOrder": ("enum", "", ""),
    "RotationActive": ("bool", "", ""),
    "RotationSpaceForLimitOnly": ("bool", "", ""),
    "Lcl Translation": ("Lcl Translation", "", "A"),
    "Lcl Rotation": ("Lcl Rotation", "", "A"),
    "Lcl Scaling": ("Lcl Scaling", "", "A"),
}
for _name in ("RotationOffset", "RotationPivot", "ScalingOffset", "ScalingPivot", "PreRotation",
              "PostRotation", "GeometricTranslation", "GeometricRotation", "GeometricScaling"):
    PROP_KIND[_name] = ("Vector3D", "Vector", "")
# Written in this order, so every node's block reads alike.
PROP_ORDER = list(PROP_KIND)

TETRA = {
    "vertices": [(0, 0, 0), (1, 0, 0), (0, 1.5, 0), (0, 0, 2)],
    "polygons": [(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)],
}

# The skinned strip along the chain: two rows of three points, bound to Joint1 at the bottom,
# half and half in the middle and Joint2 at the top.
STRIP = {
    "vertices": [(0.5, 6, 0), (1.5, 6, 0), (0.5, 9, 0), (1.5, 9, 0), (0.5, 11, 0), (1.5, 11, 0)],
    "polygons": [(0, 1, 3), (0, 3, 2), (2, 3, 5), (2, 5, 4)],
    "weights": {"Joint1": {0: 1.0, 1: 1.0, 2: 0.5, 3: 0.5},
                "Joint2": {2: 0.5, 3: 0.5, 4: 1.0, 5: 1.0}},
}


def chain_scene(name, parent_scale, parent_scale_keys, joint_inherit, about, joint2_inherit=None,
                joint2_props=None):
    """Parent (RrSs) > Joint1 > Joint2 (LimbNodes of the given InheritType, Joint2's its own where
    given, with more properties where given), and the mesh Body skinned to the joints. Keys are at
    frames 0, 10 and 20; frame 0 holds the static values."""
    nodes = [
        {"name": "Parent", "type": "Null", "parent": None,
         "props": {"InheritType": 0, "Lcl Translation": (2, 0, 0), "Lcl Scaling": parent_scale}},
        {"name": "Joint1", "type": "LimbNode", "parent": "Parent",
         "props": {"InheritType": joint_inherit, "Lcl Translation": (0, 2, 0),
                   "Lcl Rotation": (0, 0, 90), "Lcl Scaling": (2, 1, 1)}},
        {"name": "Joint2", "type": "LimbNode", "parent": "Joint1",
         "props": {"InheritType": joint_inherit if joint2_inherit is None else joint2_inherit,
                   "Lcl Translation": (1.5, 0, 0),
                   "Lcl Rotation": (0, 0, 30)}},
        {"name": "Body", "type": "Mesh", "parent": None, "mesh": STRIP, "skin": True,
         "props": {"Lcl Translation": (1, 0, 0)}},
    ]
    nodes[2]["props"].update(joint2_props or {})
    anim = {
        ("Parent", "Lcl Scaling"): parent_scale_keys,
        ("Joint1", "Lcl Rotation"): [(0, 0, 0), (0, 0, 0), (90, 60, 30)],
    }
    return {"file": name, "about": about, "nodes": nodes, "anim": anim,
            "stack": "Take 001", "stop": 20, "frames": [FRAME]}


RRS_CHAIN = chain_scene(
    "synthetic_rrs_chain", (1, 3, 1), [(1, 1, 1), (3, 4, 5), (1, 1, 1)], 2,
    ["A root Parent at (2, 0, 0) scaled (1, 3, 1) (InheritType 0), under it two LimbNodes of",
     "InheritType 2 (Rrs, segment scale compensate): Joint1 2 along y, turned 90 degrees about z",
     "and scaled (2, 1, 1); Joint2 1.5 along Joint1's x, turned 30 degrees about z. A Rrs joint's",
     "global transform is Gparent x T x inverse(parent's Lcl Scaling) x R x S, so neither joint",
     "takes a scale from above: Joint1 stands at (2, 6, 0), Joint2 at (2, 9, 0).",
     "The mesh Body, at (1, 0, 0), is skinned to both joints; each cluster's TransformLink is its",
     "joint's global transform at bind and Transform = inverse(TransformLink) x Body's global one;",
     "matrices are written column after column.",
     "Stack \"Take 001\" (TimeMode 6, 30 frames per second, frames 0 to 20, linear keys at frames",
     "0, 10 and 20): Parent's scale along y goes 3, 4, 5 and Joint1's rotation about z 90, 60, 30.",
     "Times are in FBX ticks, 46186158000 to the second."])

RRS_EVEN = chain_scene(
    "synthetic_rrs_even_scale", (2, 2, 2), [(2, 2.5, 3), (2, 2.5, 3), (2, 2.5, 3)], 2,
    ["The chain of synthetic_rrs_chain.fbx under a Parent scaled evenly, (2, 2, 2): Joint1 and",
     "Joint2 have InheritType 2 (Rrs), so neither takes the parent's scale, though Joint1's",
     "position does (it stands at (2, 4, 0)). Parent at (2, 0, 0); Joint1 2 along y, turned 90",
     "degrees about z and scaled (2, 1, 1); Joint2 1.5 along Joint1's x, turned 30 degrees about z.",
     "The mesh Body, at (1, 0, 0), is skinned to both joints; TransformLink is each joint's global",
     "transform at bind, Transform = inverse(TransformLink) x Body's global one, column after column.",
     "Stack \"Take 001\" (TimeMode 6, 30 frames per second, frames 0 to 20, linear keys at frames",
     "0, 10 and 20): Parent's scale goes 2, 2.5, 3 on all three axes and Joint1's rotation about z",
     "90, 60, 30. Times are in FBX ticks, 46186158000 to the second."])

RRSS_CHAIN = chain_scene(
    "synthetic_rrss_chain", (1, 3, 1), [(1, 1, 1), (3, 4, 5), (1, 1, 1)], 0,
    ["The scene of synthetic_rrs_chain.fbx with InheritType 0 (RrSs) on both joints: each joint",
     "takes its parent's global scale after its own rotation, on its own axes (the kit's RrSs:",
     "parent's global rotation x the joint's rotation x the parent's global scale x its scaling):",
     "Joint1 stands at (2, 6, 0) scaled (2, 3, 1) along its axes, Joint2 at (2, 9, 0) scaled",
     "(2, 3, 1) too. Parent at (2, 0, 0) scaled (1, 3, 1); Joint1 2 along y, turned 90 degrees",
     "about z and scaled (2, 1, 1); Joint2 1.5 along Joint1's x, turned 30 degrees about z. The",
     "mesh Body, at (1, 0, 0), is skinned to both joints; TransformLink is each joint's global",
     "transform at bind, Transform = inverse(TransformLink) x Body's global one, column after column.",
     "Stack \"Take 001\" (TimeMode 6, 30 frames per second, frames 0 to 20, linear keys at frames",
     "0, 10 and 20): Parent's scale along y goes 3, 4, 5 and Joint1's rotation about z 90, 60, 30.",
     "Times are in FBX ticks, 46186158000 to the second."])

RRS_MIXED = chain_scene(
    "synthetic_rrs_mixed_chain", (1, 3, 1), [(1, 1, 1), (3, 4, 5), (1, 1, 1)], 0,
    ["The scene of synthetic_rrs_chain.fbx with Joint1 of InheritType 0 (RrSs), which takes",
     "Parent's scale (1, 3, 1) after its own rotation, and Joint2 of InheritType 2 (Rrs) with a",
     "pre-rotation of 15 degrees about z (RotationActive 1), which leaves out Joint1's own scaling",
     "(2, 1, 1) but keeps the (1, 3, 1) Joint1 took from above, right after its translation,",
     "before its pre-rotation (Maya's joint orient): Gparent x T x inverse(parent's Lcl Scaling) x",
     "Rpre x R x S. Joint1 stands at (2, 6, 0) scaled (2, 3, 1) along its axes; Joint2 at (2, 9, 0),",
     "its linear part Rz90 x diag(2, 3, 1) x diag(1/2, 1, 1) x Rz15 x Rz30. The mesh Body, at",
     "(1, 0, 0), is skinned to both joints;",
     "TransformLink is each joint's global transform at bind, Transform = inverse(TransformLink) x",
     "Body's global one, column after column. Stack \"Take 001\" (TimeMode 6, 30 frames per second,",
     "frames 0 to 20, linear keys at frames 0, 10 and 20): Parent's scale along y goes 3, 4, 5 and",
     "Joint1's rotation about z 90, 60, 30. Times are in FBX ticks, 46186158000 to the second."],
    joint2_inherit=2, joint2_props={"RotationActive": 1, "PreRotation": (0, 0, 15)})


def rotation_active_scene():
    """One node per RotationOrder and per state: Off (RotationActive 0), On (RotationActive 1,
    RotationSpaceForLimitOnly 0) and LimitOnly (both 1). Off nodes of odd orders leave
    RotationActive out; On nodes of odd orders leave RotationSpaceForLimitOnly out; XYZ_On leaves
    RotationOrder out."""
    nodes = []
    for order in range(6):
        for state, label in enumerate(("Off", "On", "LimitOnly")):
            k = 3 * order + state
            props = {}
            if not (label == "On" and order == 0):
                props["RotationOrder"] = order
            if label == "Off":
                if order % 2 == 0:
                    props["RotationActive"] = 0
            else:
                props["RotationActive"] = 1
                if label == "LimitOnly":
                    props["RotationSpaceForLimitOnly"] = 1
                elif order % 2 == 0:
                    props["RotationSpaceForLimitOnly"] = 0
            props["Lcl Translation"] = (6 * order, 6 * state, 1)
            props["Lcl Rotation"] = (20 + 2 * k, 40 + k, 60 - 3 * k)
            props["PreRotation"] = (10 + k, -25, 35 - k)
            props["PostRotation"] = (-15, 30 - k, 5 + 2 * k)
            nodes.append({"name": "%s_%s" % (ORDER_NAMES[order], label), "type": "Mesh",
                          "parent": None, "mesh": TETRA, "props": props})
    return {"file": "synthetic_rotation_active", "nodes": nodes, "anim": {}, "frames": [],
            "about": [
                "Static nodes, one per RotationOrder (0 XYZ to 5 ZYX) and per state, each holding a",
                "tetrahedron (0,0,0) (1,0,0) (0,1.5,0) (0,0,2) of its own: <order>_Off (RotationActive",
                "0), <order>_On (RotationActive 1, RotationSpaceForLimitOnly 0) and <order>_LimitOnly",
                "(RotationActive 1, RotationSpaceForLimitOnly 1). Every node has a non-zero",
                "PreRotation and PostRotation and a rotation about all three axes, other angles on",
                "each. Only the On nodes take their RotationOrder and their pre- and post-rotation:",
                "  T x Rpre x R(order) x inverse(Rpost)",
                "the Off and LimitOnly ones are T x R(XYZ). Euler rotations in XYZ are x, then y, then",
                "z (Rz x Ry x Rx). Left out on purpose, to take the default: RotationActive on the Off",
                "nodes of XZY, YXZ and ZYX (default 0), RotationSpaceForLimitOnly on the On nodes of",
                "XZY, YXZ and ZYX (default 0), RotationOrder on XYZ_On (default 0, XYZ)."]}


ROTATION_ACTIVE = rotation_active_scene()

def rotation_order_animated_scene():
    """Static meshes whose Lcl Rotation a stack moves, keys at frames 0, 10 and 20."""
    turn = [(20, 35, 50), (40, 50, -10), (60, 10, 80)]
    nodes = [
        {"name": "ZYX_Off", "type": "Mesh", "parent": None, "mesh": TETRA,
         "props": {"RotationOrder": 5, "RotationActive": 0, "Lcl Translation": (0, 0, 1),
                   "Lcl Rotation": (20, 40, 60), "PreRotation": (10, -25, 35),
                   "PostRotation": (-15, 30, 5)}},
        {"name": "YXZ_Off_Pivoted", "type": "Mesh", "parent": None, "mesh": TETRA,
         "props": {"RotationOrder": 3, "Lcl Translation": (6, 0, 1), "RotationPivot": (0.5, 0, 0),
                   "Lcl Rotation": (30, 20, 50)}},
        {"name": "ZYX_On", "type": "Mesh", "parent": None, "mesh": TETRA,
         "props": {"RotationOrder": 5, "RotationActive": 1, "Lcl Translation": (12, 0, 1),
                   "Lcl Rotation": (20, 40, 60), "PreRotation": (10, -25, 35),
                   "PostRotation": (-15, 30, 5)}},
    ]
    anim = {
        ("ZYX_Off", "Lcl Rotation"): turn,
        ("YXZ_Off_Pivoted", "Lcl Rotation"): [(30, 60, -45), (20, 70, 10), (50, -30, 100)],
        ("ZYX_On", "Lcl Rotation"): turn,
    }
    return {"file": "synthetic_rotation_order_animated", "nodes": nodes, "anim": anim,
            "stack": "Take 001", "stop": 20, "frames": [FRAME, 20],
            "about": [
                "Three nodes, each holding a tetrahedron (0,0,0) (1,0,0) (0,1.5,0) (0,0,2), whose",
                "Lcl Rotation the stack \"Take 001\" moves (TimeMode 6, 30 frames per second, frames 0",
                "to 20, linear keys at frames 0, 10 and 20, the first the static value):",
                "ZYX_Off (RotationOrder 5, RotationActive 0, with a pre- and a post-rotation), turned",
                "(20, 40, 60), (35, 50, 10), (50, -10, 80); YXZ_Off_Pivoted (RotationOrder 3, no",
                "RotationActive, a rotation pivot (0.5, 0, 0)), turned (30, 20, 50), (60, 70, -30),",
                "(-45, 10, 100); ZYX_On (RotationOrder 5, RotationActive 1, the pre- and post-rotation",
                "of ZYX_Off), turned as ZYX_Off. The Off nodes take every key's angles in XYZ",
                "(Rz x Ry x Rx) without pre- and post-rotation; ZYX_On in its order (Rx x Ry x Rz)",
                "between Rpre and inverse(Rpost), both XYZ. Times are in FBX ticks, 46186158000 to the",
                "second."]}


ROTATION_ORDER_ANIMATED = rotation_order_animated_scene()

GEOMETRIC_ROTATION = {
    "file": "synthetic_geometric_rotation", "anim": {}, "frames": [],
    "nodes": [
        {"name": "Turned", "type": "Mesh", "parent": None, "mesh": TETRA,
         "props": {"RotationOrder": 5, "RotationActive": 1, "Lcl Translation": (3, 1, 2),
                   "Lcl Rotation": (15, 25, 35), "GeometricTranslation": (0.5, 0, 0),
                   "GeometricRotation": (20, 40, 60)}},
        {"name": "Carried", "type": "Mesh", "parent": "Turned", "mesh": TETRA,
         "props": {"Lcl Translation": (0, 0, 4), "Lcl Rotation": (0, 0, 30)}},
    ],
    "about": [
        "A node Turned of RotationOrder 5 (ZYX: z, then y, then x, Rx x Ry x Rz), RotationActive",
        "1, at (3, 1, 2) turned (15, 25, 35), with a geometric translation (0.5, 0, 0) and a",
        "geometric rotation (20, 40, 60), holding a tetrahedron (0,0,0) (1,0,0) (0,1.5,0) (0,0,2).",
        "The geometric rotation is composed in XYZ (x, then y, then z: Rz x Ry x Rx) whatever the",
        "node's order, and moves the node's own vertices only:",
        "  vertex = G x Tgeo x Rgeo(XYZ) x v",
        "Its child Carried (4 along z, turned 30 degrees about z, default order and RotationActive)",
        "holds another tetrahedron and takes Turned's global transform without the geometric one."],
}

SCENES = [RRS_CHAIN, RRS_EVEN, RRSS_CHAIN, RRS_MIXED, ROTATION_ACTIVE, ROTATION_ORDER_ANIMATED,
          GEOMETRIC_ROTATION]


# ---------------------------------------------------------------------------------------------
# Evaluation

def value(scene, node, prop, frame):
    """The property at a frame (None: the static value, which is also frame 0's)."""
    keys = scene["anim"].get((node["name"], prop))
    if keys is None or frame is None:
        return node["props"].get(prop, DEFAULTS[prop])
    key_frames = [0, 10, 20]
    out = []
    for axis_keys in keys:
        if frame <= key_frames[0]:
            out.append(axis_keys[0])
            continue
        for i in range(len(key_frames) - 1):
            f0, f1 = key_frames[i], key_frames[i + 1]
            if f0 <= frame <= f1:
                u = (frame - f0) / (f1 - f0)
                out.append(axis_keys[i] + u * (axis_keys[i + 1] - axis_keys[i]))
                break
        else:
            out.append(axis_keys[-1])
    return tuple(out)


def local_parts(scene, node, frame):
    """(the translation with the rotation offset, the rest) of the local transform, and its
    rotation Rpre * R * inverse(Rpost)."""
    def p(name):
        return value(scene, node, name, frame)
    active = p("RotationActive") == 1 and p("RotationSpaceForLimitOnly") == 0
    if active:
        r = euler(p("RotationOrder"), p("Lcl Rotation"))
        pre = euler(0, p("PreRotation"))
        post = euler(0, p("PostRotation"))
    else:
        r = euler(0, p("Lcl Rotation"))
        pre = post = identity()
    rp, sp = translation(p("RotationPivot")), translation(p("ScalingPivot"))
    before = mul(translation(p("Lcl Translation")), translation(p("RotationOffset")))
    after = mul(rp, pre, r, inverse(post), inverse(rp),
                translation(p("ScalingOffset")), sp, scaling(p("Lcl Scaling")), inverse(sp))
    return before, after, mul(pre, r, inverse(post))


def rotation_frame(m):
    """The rotation of a 3x3 part: column 0's direction, then column 1's in their plane."""
    def column(c):
        return [m[r][c] for r in range(3)]

    def unit(v):
        n = math.sqrt(sum(x * x for x in v))
        return [x / n for x in v]
    x = unit(column(0))
    y1 = column(1)
    d = sum(a * b for a, b in zip(x, y1))
    y = unit([b - d * a for a, b in zip(x, y1)])
    z = [x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]]
    out = identity()
    for r in range(3):
        out[r][0], out[r][1], out[r][2] = x[r], y[r], z[r]
    return out


def linear_of(m):
    out = identity()
    for r in range(3):
        for c in range(3):
            out[r][c] = m[r][c]
    return out


def find(scene, name):
    return next(n for n in scene["nodes"] if n["name"] == name)


def global_matrix(scene, node, frame):
    parent = find(scene, node["parent"]) if node["parent"] else None
    gparent = global_matrix(scene, parent, frame) if parent else identity()
    before, after, rotation = local_parts(scene, node, frame)
    inherit = value(scene, node, "InheritType", frame)
    if inherit == 0:
        local = mul(before, after)
        if parent is None:
            return local
        rg = rotation_frame(gparent)
        sg = mul(inverse(rg), linear_of(gparent))
        g = mul(rg, rotation, sg, scaling(value(scene, node, "Lcl Scaling", frame)))
        for r, v in enumerate(apply(gparent, [local[i][3] for i in range(3)])):
            g[r][3] = v
        return g
    if inherit == 2:
        sparent = scaling(value(scene, parent, "Lcl Scaling", frame)) if parent else identity()
        return mul(gparent, before, inverse(sparent), after)
    raise ValueError("InheritType %r is not used by these fixtures" % inherit)


def geometric(scene, node):
    def p(name):
        return value(scene, node, name, None)
    return mul(translation(p("GeometricTranslation")), euler(0, p("GeometricRotation")),
               scaling(p("GeometricScaling")))


def mesh_world(scene, node, frame=None):
    m = mul(global_matrix(scene, node, frame), geometric(scene, node))
    return [apply(m, v) for v in node["mesh"]["vertices"]]


def skin_clusters(scene, mesh_node):
    """[(joint node, TransformLink, Transform)] at bind."""
    gmesh = mul(global_matrix(scene, mesh_node, None), geometric(scene, mesh_node))
    out = []
    for joint_name in mesh_node["mesh"]["weights"]:
        joint = find(scene, joint_name)
        link = global_matrix(scene, joint, None)
        out.append((joint, link, mul(inverse(link), gmesh)))
    return out


def skinned_world(scene, mesh_node, frame):
    """Linear blend: sum of weight x Gjoint(frame) x Transform x v (weights sum to 1)."""
    clusters = skin_clusters(scene, mesh_node)
    weights = mesh_node["mesh"]["weights"]
    out = []
    for i, v in enumerate(mesh_node["mesh"]["vertices"]):
        acc, total = [0.0, 0.0, 0.0], 0.0
        for joint, _link, transform in clusters:
            w = weights[joint["name"]].get(i, 0.0)
            if w:
                q = apply(mul(global_matrix(scene, joint, frame), transform), v)
                acc = [a + w * b for a, b in zip(acc, q)]
                total += w
        assert abs(total - 1.0) < 1e-12
        out.append(acc)
    return out


# ---------------------------------------------------------------------------------------------
# Output

def num(x):
    """A number as the .fbx file holds it: 15 significant digits, integers without a point."""
    x = float("%.15g" % float(x))
    if abs(x) < 1e-13:
        x = 0.0
    if x == int(x) and abs(x) < 1e15:
        return str(int(x))
    return repr(x)


def sig9(x):
    if abs(x) < 5e-12:
        x = 0.0
    return "%.9g" % x


def fbx_text(scene):
    lines = ["; FBX 7.4.0 project file"]
    lines += ["; " + s for s in scene["about"]]
    lines += ["FBXHeaderExtension:  {", "\tFBXHeaderVersion: 1003", "\tFBXVersion: 7400",
              "\tCreator: \"hand-written\"", "}",
              "GlobalSettings:  {", "\tVersion: 1000", "\tProperties70:  {"]
    for name, v in (("UpAxis", 2), ("UpAxisSign", 1), ("FrontAxis", 1), ("FrontAxisSign", -1),
                    ("CoordAxis", 0), ("CoordAxisSign", 1)):
        lines.append("\t\tP: \"%s\", \"int\", \"Integer\", \"\",%d" % (name, v))
    lines.append("\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1")
    lines.append("\t\tP: \"TimeMode\", \"enum\", \"\", \"\",6")
    lines += ["\t}", "}", "Objects:  {"]

    ids = {}
    next_id = [1000]

    def new_id():
        next_id[0] += 1
        return next_id[0]

    conns = []
    for node in scene["nodes"]:
        ids[node["name"]] = new_id()
    for node in scene["nodes"]:
        nid = ids[node["name"]]
        if "mesh" in node:
            gid = new_id()
            ids[("geometry", node["name"])] = gid
            mesh = node["mesh"]
            flat = [num(c) for v in mesh["vertices"] for c in v]
            index = []
            for poly in mesh["polygons"]:
                index += [str(i) for i in poly[:-1]] + [str(-poly[-1] - 1)]
            lines += ["\tGeometry: %d, \"Geometry::%s\", \"Mesh\" {" % (gid, node["name"]),
                      "\t\tVertices: *%d {" % len(flat), "\t\t\ta: " + ",".join(flat), "\t\t}",
                      "\t\tPolygonVertexIndex: *%d {" % len(index),
                      "\t\t\ta: " + ",".join(index), "\t\t}", "\t}"]
        lines += ["\tModel: %d, \"Model::%s\", \"%s\" {" % (nid, node["name"], node["type"]),
                  "\t\tVersion: 232", "\t\tProperties70:  {"]
        for prop in PROP_ORDER:
            if prop in node["props"]:
                kind, sub, flags = PROP_KIND[prop]
                v = node["props"][prop]
                text = ",".join(num(c) for c in v) if isinstance(v, tuple) else str(v)
                lines.append("\t\t\tP: \"%s\", \"%s\", \"%s\", \"%s\",%s"
                             % (prop, kind, sub, flags, text))
        lines += ["\t\t}", "\t}"]
        conns.append((nid, ids[node["parent"]] if node["parent"] else 0, None))
        if "mesh" in node:
            conns.append((ids[("geometry", node["name"])], nid, None))

    for node in scene["nodes"]:
        if not node.get("skin"):
            continue
        skin = new_id()
        lines += ["\tDeformer: %d, \"Deformer::\", \"Skin\" {" % skin, "\t\tVersion: 101", "\t}"]
        conns.append((skin, ids[("geometry", node["name"])], None))
        for joint, link, transform in skin_clusters(scene, node):
            cid = new_id()
            w = node["mesh"]["weights"][joint["name"]]
            idx = sorted(w)

            def columns(m):
                return ",".join(num(m[r][c]) for c in range(4) for r in range(4))
            lines += ["\tDeformer: %d, \"SubDeformer::%s\", \"Cluster\" {" % (cid, joint["name"]),
                      "\t\tVersion: 100",
                      "\t\tIndexes: *%d {" % len(idx), "\t\t\ta: " + ",".join(map(str, idx)),
                      "\t\t}",
                      "\t\tWeights: *%d {" % len(idx),
                      "\t\t\ta: " + ",".join(num(w[i]) for i in idx), "\t\t}",
                      "\t\tTransform: *16 {", "\t\t\ta: " + columns(transform), "\t\t}",
                      "\t\tTransformLink: *16 {", "\t\t\ta: " + columns(link), "\t\t}", "\t}"]
            conns.append((cid, skin, None))
            conns.append((ids[joint["name"]], cid, None))

    if scene["anim"]:
        stack, layer = new_id(), new_id()
        lines += ["\tAnimationStack: %d, \"AnimStack::%s\", \"\" {" % (stack, scene["stack"]),
                  "\t\tProperties70:  {",
                  "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\",0",
                  "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",%d" % ticks(scene["stop"]),
                  "\t\t}", "\t}",
                  "\tAnimationLayer: %d, \"AnimLayer::BaseLayer\", \"\" {" % layer, "\t}"]
        conns.append((layer, stack, None))
        short = {"Lcl Translation": "T", "Lcl Rotation": "R", "Lcl Scaling": "S"}
        for (node_name, prop), keys in scene["anim"].items():
            node = find(scene, node_name)
            static = value(scene, node, prop, None)
            assert all(float(a[0]) == float(s) for a, s in zip(keys, static)), \
                "frame 0 must hold the static value"
            cn = new_id()
            lines += ["\tAnimationCurveNode: %d, \"AnimCurveNode::%s\", \"\" {" % (cn, short[prop]),
                      "\t\tProperties70:  {"]
            for axis, s in zip("XYZ", static):
                lines.append("\t\t\tP: \"d|%s\", \"Number\", \"\", \"A\",%s" % (axis, num(s)))
            lines += ["\t\t}", "\t}"]
            conns.append((cn, layer, None))
            conns.append((cn, ids[node_name], prop))
            for axis, axis_keys in zip("XYZ", keys):
                cid = new_id()
                times = [ticks(f) for f in (0, 10, 20)]
                lines += ["\tAnimationCurve: %d, \"AnimCurve::\", \"\" {" % cid,
                          "\t\tDefault: 0", "\t\tKeyVer: 4009",
                          "\t\tKeyTime: *3 {", "\t\t\ta: " + ",".join(map(str, times)), "\t\t}",
                          "\t\tKeyValueFloat: *3 {",
                          "\t\t\ta: " + ",".join(num(v) for v in axis_keys), "\t\t}",
                          "\t\tKeyAttrFlags: *1 {", "\t\t\ta: 24836", "\t\t}",
                          "\t\tKeyAttrDataFloat: *4 {", "\t\t\ta: 0,0,218434821,0", "\t\t}",
                          "\t\tKeyAttrRefCount: *1 {", "\t\t\ta: 3", "\t\t}", "\t}"]
                conns.append((cid, cn, "d|" + axis))

    lines += ["}", "Connections:  {"]
    for child, parent, prop in conns:
        if prop is None:
            lines.append("\tC: \"OO\",%d,%d" % (child, parent))
        else:
            lines.append("\tC: \"OP\",%d,%d, \"%s\"" % (child, parent, prop))
    lines.append("}")
    return "\n".join(lines) + "\n"


def matrix_line(m):
    return " ".join(sig9(m[r][c]) for r in range(4) for c in range(4))


def expected_text(scene):
    out = []
    for node in scene["nodes"]:
        out.append("node %s bind %s" % (node["name"], matrix_line(global_matrix(scene, node, None))))
        for f in scene["frames"]:
            out.append("node %s frame %d %s"
                       % (node["name"], f, matrix_line(global_matrix(scene, node, f))))
    for node in scene["nodes"]:
        if "mesh" not in node:
            continue
        for i, p in enumerate(mesh_world(scene, node)):
            out.append("vertex %s %d %s" % (node["name"], i, " ".join(sig9(c) for c in p)))
        if node.get("skin"):
            for f in scene["frames"]:
                for i, p in enumerate(skinned_world(scene, node, f)):
                    out.append("skinned %s frame %d %d %s"
                               % (node["name"], f, i, " ".join(sig9(c) for c in p)))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------------------------
# Self-checks: a few values worked out by hand, and the Euler code against Rodrigues' formula.

def close(a, b, tol=1e-9):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def origin(m):
    return [m[0][3], m[1][3], m[2][3]]


def linear(m):
    return [m[r][c] for r in range(3) for c in range(3)]


def axis_angle(axis, deg):
    x, y, z = axis
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    t = 1 - c
    return [[t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0],
            [t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0],
            [t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0],
            [0, 0, 0, 1]]


def self_check():
    sin, cos, rad = math.sin, math.cos, math.radians
    # Right-handed elementary rotations: z by 90 takes x to y.
    assert close(apply(rot_z(90), (1, 0, 0)), (0, 1, 0))
    assert close(apply(rot_x(90), (0, 1, 0)), (0, 0, 1))
    assert close(apply(rot_y(90), (0, 0, 1)), (1, 0, 0))
    # Each order as a product of axis-angle rotations, first-named axis applied first.
    axes = {"X": (1, 0, 0), "Y": (0, 1, 0), "Z": (0, 0, 1)}
    angles = (17, -33, 71)
    for order, name in enumerate(ORDER_NAMES):
        deg = dict(zip("XYZ", angles))
        m = identity()
        for letter in name:
            m = mul(axis_angle(axes[letter], deg[letter]), m)
        assert close(linear(m), linear(euler(order, angles))), name
    # inverse
    m = mul(translation((1, 2, 3)), euler(4, (10, 20, 30)), scaling((2, 3, 4)))
    assert close(linear(mul(m, inverse(m))) + origin(mul(m, inverse(m))), linear(identity()) + [0, 0, 0])

    # Rrs chain at bind: Joint1 at (2,0,0) + diag(1,3,1) (0,2,0) = (2,6,0), linear part
    # Rz90 x diag(2,1,1) (no parent scale); Joint2 at (2,6,0) + Rz90 (2 x 1.5, 0, 0) = (2,9,0),
    # linear part Rz90 x Rz30 = Rz120 (Joint1's scale compensated).
    s = RRS_CHAIN
    j1 = global_matrix(s, find(s, "Joint1"), None)
    j2 = global_matrix(s, find(s, "Joint2"), None)
    assert close(origin(j1), (2, 6, 0)) and close(linear(j1), [0, -1, 0, 2, 0, 0, 0, 0, 1])
    assert close(origin(j2), (2, 9, 0)) and close(linear(j2), linear(rot_z(120)))
    # ... at frame 10: Parent scaled (1,4,1), Joint1 turned 60: Joint1 at (2,8,0), Joint2 at
    # (2,8,0) + Rz60 (3,0,0) = (3.5, 8 + 1.5 sqrt 3, 0).
    j1 = global_matrix(s, find(s, "Joint1"), FRAME)
    j2 = global_matrix(s, find(s, "Joint2"), FRAME)
    assert close(origin(j1), (2, 8, 0))
    assert close(origin(j2), (3.5, 8 + 1.5 * math.sqrt(3), 0)) and close(linear(j2), linear(rot_z(90)))
    # Skinned at the frame: vertex 0 (Joint1 only) = G1(frame) x inverse(G1(bind)) x world(bind).
    # Vertex 0 stands at (1.5,6,0); in Joint1's bind frame it is diag(1/2,1,1) Rz(-90) (-0.5,0,0)
    # = (0, 0.5, 0); at the frame, (2,8,0) + Rz60 diag(2,1,1) (0,0.5,0) = (2 - 0.5 sin60, 8 + 0.5 cos60).
    p = skinned_world(s, find(s, "Body"), FRAME)[0]
    assert close(p, (2 - 0.5 * sin(rad(60)), 8 + 0.5 * cos(rad(60)), 0))

    # Even scale: Joint1 at (2,0,0) + 2 (0,2,0) = (2,4,0), linear part Rz90 x diag(2,1,1) again.
    s = RRS_EVEN
    j1 = global_matrix(s, find(s, "Joint1"), None)
    assert close(origin(j1), (2, 4, 0)) and close(linear(j1), [0, -1, 0, 2, 0, 0, 0, 0, 1])

    # RrSs: Joint1's linear part Rz90 diag(1,3,1) diag(2,1,1) = [[0,-3,0],[2,0,0],[0,0,1]] at
    # (2,6,0); Joint2 at (2,6,0) + that x (1.5,0,0) = (2,9,0), its linear part Rz90 Rz30 diag(2,3,1)
    # (Joint1's global rotation Rz90 and scale diag(2,3,1)).
    s = RRSS_CHAIN
    j1 = global_matrix(s, find(s, "Joint1"), None)
    j2 = global_matrix(s, find(s, "Joint2"), None)
    assert close(linear(j1), [0, -3, 0, 2, 0, 0, 0, 0, 1]) and close(origin(j1), (2, 6, 0))
    assert close(origin(j2), (2, 9, 0)) and close(linear(j2), linear(mul(rot_z(120), scaling((2, 3, 1)))))

    # Rrs under RrSs: Joint2 = G1 T inverse(diag(2,1,1)) Rpre Rz30, its linear part
    # Rz90 diag(2,3,1) diag(1/2,1,1) Rz15 Rz30 = Rz90 diag(1,3,1) Rz45, at (2,9,0).
    s = RRS_MIXED
    j2 = global_matrix(s, find(s, "Joint2"), None)
    assert close(origin(j2), (2, 9, 0))
    assert close(linear(j2), linear(mul(rot_z(90), scaling((1, 3, 1)), rot_z(45))))

    # Animated rotation orders: at frame 10 the Off nodes stand turned by their keys' angles in
    # XYZ, the On node in its order with its pre- and post-rotation.
    s = ROTATION_ORDER_ANIMATED
    off = global_matrix(s, find(s, "ZYX_Off"), FRAME)
    assert close(linear(off), linear(mul(rot_z(10), rot_y(50), rot_x(35))))
    on = global_matrix(s, find(s, "ZYX_On"), FRAME)
    q = mul(euler(0, (10, -25, 35)), rot_x(35), rot_y(50), rot_z(10), inverse(euler(0, (-15, 30, 5))))
    assert close(linear(on), linear(q))

    # Off and LimitOnly nodes: vertex 1 - vertex 0 = Rz Ry Rx (1,0,0)
    # = (cos b cos c, cos b sin c, -sin b), whatever the order and the pre/post rotations.
    s = ROTATION_ACTIVE
    for node in s["nodes"]:
        if node["name"].endswith("_On"):
            continue
        _a, b, c = node["props"]["Lcl Rotation"]
        v = mesh_world(s, node)
        d = [v[1][i] - v[0][i] for i in range(3)]
        assert close(v[0], node["props"]["Lcl Translation"])
        assert close(d, (cos(rad(b)) * cos(rad(c)), cos(rad(b)) * sin(rad(c)), -sin(rad(b))))
    # ZYX_On by hand: vertex 3 - vertex 0 = Rpre Rx Ry Rz inverse(Rpost) (0,0,2), where
    # inverse(Rpost) = inverse(Rz Ry Rx) = Rx(-a) Ry(-b) Rz(-c).
    node = find(s, "ZYX_On")
    p = node["props"]
    q = mul(euler(0, p["PreRotation"]), rot_x(p["Lcl Rotation"][0]), rot_y(p["Lcl Rotation"][1]),
            rot_z(p["Lcl Rotation"][2]), rot_x(-p["PostRotation"][0]), rot_y(-p["PostRotation"][1]),
            rot_z(-p["PostRotation"][2]))
    v = mesh_world(s, node)
    assert close([v[3][i] - v[0][i] for i in range(3)], apply(q, (0, 0, 2)))

    # Geometric rotation: Carried's origin = (3,1,2) + Rx Ry Rz (0,0,4)
    # = (3,1,2) + (4 sin b, -4 cos b sin a, 4 cos b cos a) with (a, b) = (15, 25).
    s = GEOMETRIC_ROTATION
    a, b = rad(15), rad(25)
    v = mesh_world(s, find(s, "Carried"))
    assert close(v[0], (3 + 4 * sin(b), 1 - 4 * cos(b) * sin(a), 2 + 4 * cos(b) * cos(a)))
    # Turned's vertex 3 - vertex 0 = R(ZYX) Rgeo(XYZ) (0,0,2); Rgeo (0,0,2) by hand:
    # x by 20: (0, -2 sin 20, 2 cos 20); y by 40: (2 cos20 sin40, -2 sin20, 2 cos20 cos40);
    # z by 60: (x cos60 - y sin60, x sin60 + y cos60, z).
    x, y, z = 2 * cos(rad(20)) * sin(rad(40)), -2 * sin(rad(20)), 2 * cos(rad(20)) * cos(rad(40))
    g = (x * cos(rad(60)) - y * sin(rad(60)), x * sin(rad(60)) + y * cos(rad(60)), z)
    v = mesh_world(s, find(s, "Turned"))
    assert close([v[3][i] - v[0][i] for i in range(3)], apply(euler(5, (15, 25, 35)), g))
    return g


def main():
    g = self_check()
    if "--check" in sys.argv:
        print("self-checks pass; Rgeo x (0,0,2) =", ", ".join("%.6f" % c for c in g))
        return
    for scene in SCENES:
        with open(os.path.join(HERE, scene["file"] + ".fbx"), "w") as f:
            f.write(fbx_text(scene))
        with open(os.path.join(HERE, scene["file"] + ".expected"), "w") as f:
            f.write(expected_text(scene))
    print("wrote", ", ".join(s["file"] for s in SCENES))


if __name__ == "__main__":
    main()
