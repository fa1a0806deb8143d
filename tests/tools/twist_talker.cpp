// A node that publishes a generated type: geometry_msgs/Twist (graph::geometry_msgs) on
// the topic of its one argument at 10 Hz, linear.x counting up from 0 by 1 and the other
// fields fixed (linear 0 -2.5 0.125, angular 0 0 -0.5), until a shutdown is requested.
#include <string>

#include "geometry_msgs/Twist.hpp"
#include "graph/fatal/fatal.hpp"
#include "graph/log/switch_on.hpp"
#include "graph/node/checks.hpp"
#include "graph/node/node.hpp"
#include "graph/os/process.hpp"

using namespace graph;
using node::req;

int main(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) fatal_stop(args.error().text());
  if (args->size() != 2) fatal_stop("usage: twist_talker TOPIC");
  log::switch_on();
  if (auto initialised = node::init(*args, "twist_talker", true); !initialised)
    fatal_stop("ROS init failed!: " + initialised.error().render());
  auto advertised = node::advertise<geometry_msgs::Twist>((*args)[1], 10);
  req(advertised);
  node::Publication publication = std::move(*advertised);
  geometry_msgs::Twist twist;
  twist.linear.y = -2.5;
  twist.linear.z = 0.125;
  twist.angular.z = -0.5;
  node::Rate rate(10.0);
  for (int count = 0; node::ok(); ++count) {
    twist.linear.x = count;
    if (auto published = publication.publish(twist); !published) fatal_stop(published.error().render());
    rate.sleep();
  }
  publication.release();
  return 0;
}
