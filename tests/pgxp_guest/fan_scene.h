/*
 * The scene of the precision guest test, shared by the guest program
 * (fan.c) and the host test (fan_test.cpp): a fan of six flat triangles
 * around the origin, turned a little about the view axis each frame, so
 * that every projected vertex has a fraction that changes between frames.
 */
#ifndef FAN_SCENE_H
#define FAN_SCENE_H

#define FAN_FRAMES 8
#define FAN_TRIANGLES 6
#define FAN_TZ 613
#define FAN_H 300
#define FAN_OFX 160
#define FAN_OFY 120
/* Result block of the program (guest 0x80100000). */
#define FAN_RESULT 0x100000u
#define FAN_MAGIC 0x46414E21u

/* cos and sin (4.12) of the frame's angle, 3 + 0.37 * frame degrees. */
static const short fan_rotation[FAN_FRAMES][2] = {{4090, 214}, {4089, 241}, {4087, 267}, {4085, 294},
                                                  {4083, 320}, {4081, 346}, {4079, 373}, {4077, 399}};
/* The rim: radius 90 at 7 + 60 * k degrees (the last repeats the first). */
static const short fan_rim[FAN_TRIANGLES + 1][2] = {{89, 11},   {35, 83},  {-54, 72}, {-89, -11},
                                                    {-35, -83}, {54, -72}, {89, 11}};
/* Vertex v (0 the centre, 1 and 2 rim points k and k + 1) of triangle k:
 * x, y, z in model space. The centre lies a little off the axis so it
 * moves too. */
static void fan_vertex(int k, int v, int out[3])
{
  if (v == 0) {
    out[0] = 5;
    out[1] = -3;
  } else {
    out[0] = fan_rim[k + v - 1][0];
    out[1] = fan_rim[k + v - 1][1];
  }
  out[2] = (k * 7 + v * 3) % 11 - 5;
}

#endif
