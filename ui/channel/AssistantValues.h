#pragma once

// The screen assistant's values, named after the screen editor's fields (mm, degrees).
struct AssistantValues
{
    double plane_width = 0, plane_height = 0, plane_bottom = 0;
    double cylinder_radius = 0, cylinder_height = 0, cylinder_bottom = 0, cylinder_angle = 0;
    double dome_radius = 0, dome_pitchMin = 0, dome_posZ = 0;
    double sphere_radius = 0, sphere_pitchMin = 0, sphere_pitchMax = 0, sphere_heading = 0, sphere_posZ = 0;
};
