// Vertex-cache ordering: optimizeIndices walks a surface in triangle fans under a simulated
// vertex cache, cuts the walk into clusters, and sorts the clusters against overdraw.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "core/Sort.h"
#include "math/Triangle.h"

#include <cstdint>

namespace {

// Entries of the simulated FIFO cache: a vertex stamped (missed) at time t is cached while
// now - t <= CACHE_SIZE.
const int CACHE_SIZE = 24;

// A run of corners [begin, end) of the new corner sequence.
struct Cluster {
	int begin;
	int end;
};

int check_surface(const Mesh::Surface &s, int num_tvertex) {
	if (s.targets.size() == 0 || s.targets[0].vertices.size() == 0) {
		Log::error("Mesh::optimizeIndices(): surface is empty\n");
		return 0;
	}
	const int corners = s.cindices.size();
	if (corners == 0 || s.tindices.size() == 0 || s.tindices.size() != corners) {
		Log::error("Mesh::optimizeIndices(): surface indices are empty\n");
		return 0;
	}
	if (corners % 3 != 0) {
		Log::error("Mesh::optimizeIndices(): %d indices are not whole triangles\n", corners);
		return 0;
	}
	const int num_vertices = s.targets[0].vertices.size();
	for (int k = 0; k < corners; k++) {
		if (s.cindices[k] < 0 || s.cindices[k] >= num_vertices) {
			Log::error("Mesh::optimizeIndices(): cindex %d is out of %d vertices\n", s.cindices[k], num_vertices);
			return 0;
		}
		if (s.tindices[k] < 0 || s.tindices[k] >= num_tvertex) {
			Log::error("Mesh::optimizeIndices(): tindex %d is out of %d attribute vertices\n", s.tindices[k],
				num_tvertex);
			return 0;
		}
	}
	return 1;
}

// The vertex-cache pass: emits every triangle once into new_c and new_t in fan order and
// returns the clusters of that sequence.
//
// Starting at vertex 0, each step emits the triangles not yet emitted around the fan vertex,
// stamping every cache miss with the time, which then advances by one. The next fan vertex is
// the oldest one still cached whose live triangles (2 new corners each) fit in the cache before
// it leaves it; the cluster goes on to it while the cluster has more misses than triangles.
// Otherwise the cluster closes, the walk restarts at the first vertex with live triangles, and
// the time jumps by 25 so that the new cluster starts from a cold cache.
//
// note: the candidate is looked for among the vertices missed at the last CACHE_SIZE times, not
// among all corners of the cluster. The choice is the same: a candidate has 1 <= age <= 22, so
// it was stamped in this cluster (a cluster starts 25 after the last stamp of the one before),
// and stamps are unique, so the oldest candidate is unique too. A long cluster (the whole of a
// triangle strip is one) then costs O(1) per step instead of O(its length).
void cache_pass(const Mesh::Surface &s, int num_tvertex, Vector<int> &new_c, Vector<int> &new_t,
	Vector<Cluster> &clusters) {
	const int corners = s.cindices.size();
	const int *cindices = s.cindices.get();
	const int *tindices = s.tindices.get();

	// Each vertex's triangles in corner order (a triangle naming it twice is listed twice):
	// list[first[v] .. first[v + 1]).
	InlineVector<int, 256> first(num_tvertex + 1, 0);
	for (int k = 0; k < corners; k++) first[tindices[k] + 1]++;
	for (int v = 0; v < num_tvertex; v++) first[v + 1] += first[v];
	InlineVector<int, 256> list(corners, 0);
	InlineVector<int, 256> live(num_tvertex, 0);
	for (int k = 0; k < corners; k++) {
		const int v = tindices[k];
		list[first[v] + live[v]++] = k / 3;
	}

	InlineVector<int64_t, 256> stamp(num_tvertex, 0);
	InlineVector<char, 256> emitted(corners / 3, 0);
	// missed[t % 32]: the vertex stamped at time t, for the last 32 times.
	int missed[32];
	for (int &m : missed) m = -1;

	new_c.resize(corners);
	new_t.resize(corners);
	clusters.clear();
	int out = 0;
	int64_t time = CACHE_SIZE + 1;
	int fan = 0;
	int scan = 0;
	int64_t cluster_triangles = 0;
	int64_t cluster_misses = 0;
	while (fan >= 0) {
		if (cluster_triangles == 0) clusters.append(Cluster{out, out});
		for (int i = first[fan]; i < first[fan + 1]; i++) {
			const int triangle = list[i];
			if (emitted[triangle]) continue;
			emitted[triangle] = 1;
			cluster_triangles++;
			for (int k = 3 * triangle; k < 3 * triangle + 3; k++) {
				const int v = tindices[k];
				new_c[out] = cindices[k];
				new_t[out] = v;
				out++;
				live[v]--;
				if (time - stamp[v] > CACHE_SIZE) {
					stamp[v] = time;
					missed[time & 31] = v;
					time++;
					cluster_misses++;
				}
			}
		}

		int candidate = -1;
		for (int age = CACHE_SIZE; age >= 1 && candidate < 0; age--) {
			const int v = missed[(time - age) & 31];
			if (v < 0 || stamp[v] != time - age || live[v] == 0) continue;
			if (2 * (int64_t)live[v] + age <= CACHE_SIZE) candidate = v;
		}
		if (candidate >= 0 && cluster_misses >= cluster_triangles + 1) {
			fan = candidate;
			continue;
		}

		clusters[clusters.size() - 1].end = out;
		while (scan < num_tvertex && live[scan] == 0) scan++;
		fan = scan < num_tvertex ? scan : candidate;
		cluster_triangles = 0;
		cluster_misses = 0;
		time += CACHE_SIZE + 1;
	}
}

int optimize_surface(Mesh::Surface &s, int num_tvertex, int flags) {
	if (!check_surface(s, num_tvertex)) return 0;
	const int corners = s.cindices.size();
	InlineVector<int, 256> new_c;
	InlineVector<int, 256> new_t;
	InlineVector<Cluster, 256> clusters;
	if (flags & 1) {
		cache_pass(s, num_tvertex, new_c, new_t, clusters);
	} else {
		new_c = s.cindices;
		new_t = s.tindices;
		clusters.resize(corners / 3);
		for (int i = 0; i < corners / 3; i++) clusters[i] = Cluster{3 * i, 3 * i + 3};
	}

	// Overdraw: ascending keys put first the clusters whose boxes lie farthest from the centre of
	// the surface's box (key -|d|^2), or with flag 2 those whose summed normal points most
	// against their offset d from it (key n . d).
	const vec3 *vertices = s.targets[0].vertices.get();
	const vec3 center = (s.bound_box.getMin() + s.bound_box.getMax()) * 0.5f;
	const int num_clusters = clusters.size();
	InlineVector<float, 256> keys(num_clusters, 0.0f);
	for (int c = 0; c < num_clusters; c++) {
		BoundingBox box;
		vec3 normal;
		for (int k = clusters[c].begin; k < clusters[c].end; k += 3) {
			const vec3 &p0 = vertices[new_c[k]];
			const vec3 &p1 = vertices[new_c[k + 1]];
			const vec3 &p2 = vertices[new_c[k + 2]];
			normal += triangleNormal(p0, p1, p2);
			box.expand(p0);
			box.expand(p1);
			box.expand(p2);
		}
		const vec3 d = (box.getMin() + box.getMax()) * 0.5f - center;
		keys[c] = (flags & 2) ? dot(normalize(normal), d) : -dot(d, d);
	}
	quickSort(keys.get(), num_clusters, SortLess(), clusters.get());

	int *cindices = s.cindices.get();
	int *tindices = s.tindices.get();
	int out = 0;
	for (const Cluster &c : clusters) {
		for (int k = c.begin; k < c.end; k++) {
			cindices[out] = new_c[k];
			tindices[out] = new_t[k];
			out++;
		}
	}
	return 1;
}

} // namespace

int Mesh::optimizeIndices(int flags, int surface) {
	if (surface == -1) {
		for (int i = 0; i < surfaces.size(); i++) {
			if (!optimize_surface(surfaces[i], getNumTVertex(i), flags)) return 0;
		}
		return 1;
	}
	if (surface < 0 || surface >= surfaces.size()) {
		Log::error("Mesh::optimizeIndices(): bad surface %d\n", surface);
		return 0;
	}
	return optimize_surface(surfaces[surface], getNumTVertex(surface), flags);
}
