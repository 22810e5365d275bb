#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::on_pb_SOR_filter_clicked() { }

void DlgPointCloud::on_pb_distance_filter_clicked() { }

void DlgPointCloud::filterRange() { }

void DlgPointCloud::on_pb_reduce_clicked() { }

void DlgPointCloud::on_pb_calcNormals_clicked() { }

void DlgPointCloud::on_pb_triangulate_clicked() { }

void DlgPointCloud::on_pb_mergeClouds_clicked() { }
