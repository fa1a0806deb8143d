// A subscriber written against roscpp's public API (Debian's libroscpp-dev), as a peer
// that tells whether our publications are heard by the C++ client library ROS 1 users
// run: it joins the graph as "roscpp_echo", subscribes to the std_msgs/String topic
// given as its argument (default chatter) and prints "heard: <data>" on standard output
// for every message. The tests run it under `stdbuf -oL`, so each line reaches their
// pipe as it is printed. SIGINT ends ros::spin through roscpp's own handler.
//
// Usage: roscpp_echo [topic] [ROS remappings...]

#include <ros/ros.h>
#include <std_msgs/String.h>

#include <cstdio>
#include <string>

namespace {

void print_data(const std_msgs::String::ConstPtr& message) { std::printf("heard: %s\n", message->data.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  ros::init(argc, argv, "roscpp_echo");
  // ros::init took the remappings out of argv.
  const std::string topic = argc > 1 ? argv[1] : "chatter";
  ros::NodeHandle handle;
  // A queue deep enough that a burst while the test reads the pipe late loses nothing.
  ros::Subscriber subscriber = handle.subscribe(topic, 100, print_data);
  std::printf("subscribed: %s\n", subscriber.getTopic().c_str());
  ros::spin();
  return 0;
}
